/*
 * Turns two system bus signals into Qt signals: waking from sleep becomes resumed(), a changed
 * zone becomes timeZoneChanged(). Without a bus connection the constructor subscribes to nothing
 * and the object stays silent. Announcing a new zone does not touch ICU's default;
 * followHostTimeZone() does that separately.
 */
#include "desktop/reminders/SystemEvents.h"

#include <unicode/timezone.h>

namespace murvel::desktop {

SystemEvents::SystemEvents(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
  QDBusConnection connection(bus);
  if (!connection.isConnected()) return;
  connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)));
  connection.connect(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

// adoptDefault takes ownership of the zone that detectHostTimeZone allocates, so nothing is
// deleted here.
void SystemEvents::followHostTimeZone() { icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone()); }

void SystemEvents::onPrepareForSleep(bool sleeping) {
  // logind sends true before the sleep and false after it.
  if (!sleeping) emit resumed();
}

void SystemEvents::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                       const QStringList& invalidated) {
  const QString timezone = QStringLiteral("Timezone");
  // A property may be reported with its new value or merely as invalidated, so both lists are
  // searched.
  if (interface == QStringLiteral("org.freedesktop.timedate1") &&
      (changed.contains(timezone) || invalidated.contains(timezone))) {
    emit timeZoneChanged();
  }
}

}  // namespace murvel::desktop
