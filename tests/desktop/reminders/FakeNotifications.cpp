/*
 * Answers the desktop notification calls from memory. start() claims the service's name and
 * exports the object, Notify() records each note under a growing id, and press() plays the user.
 */
#include "FakeNotifications.h"

namespace murvel::testing {

bool FakeNotifications::start() {
  // A named connection of its own, so the client's calls really cross the bus. Whoever is done
  // with the service disconnects it by this name.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
  return bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
         bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

// The action goes out before the close. The close is recorded too, so closedIds() also lists
// pressed notifications.
void FakeNotifications::press(uint id, const QString& key) {
  emit ActionInvoked(id, key);
  CloseNotification(id);
}

uint FakeNotifications::Notify(const QString& /*app*/, uint /*replaces*/, const QString& /*icon*/,
                               const QString& summary, const QString& body, const QStringList& actions,
                               const QVariantMap& /*hints*/, int /*timeout*/) {
  notes_.push_back(Note{nextId_, summary, body, actions, currentInstant()});
  return nextId_++;
}

void FakeNotifications::CloseNotification(uint id) {
  closed_.push_back(id);
  emit NotificationClosed(id, 3);
}

QStringList FakeNotifications::GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

}  // namespace murvel::testing
