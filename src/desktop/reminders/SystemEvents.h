// What the system says on its bus that moves the reminders' clock: the machine woke from sleep,
// or the local time zone changed. Silent where there is no system bus (a container, a test).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace murvel::desktop {

class SystemEvents : public QObject {
  Q_OBJECT

 public:
  explicit SystemEvents(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

  /// Makes the host's zone ICU's default again (called when it changed).
  static void followHostTimeZone();

 signals:
  void resumed();
  void timeZoneChanged();

 private slots:
  void onPrepareForSleep(bool sleeping);
  void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
};

}  // namespace murvel::desktop
