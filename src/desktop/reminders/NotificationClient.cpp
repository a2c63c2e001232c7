/*
 * Sends notifications to the desktop's service as asynchronous D-Bus calls and turns the service's
 * broadcasts into Qt signals. The id given to the callback of a successful call is the one later
 * carried by the action and closed signals, so a caller matches them by it.
 */
#include "desktop/reminders/NotificationClient.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace murvel::desktop {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

NotificationClient::NotificationClient(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  // The slots are named by SLOT strings, so their parameter types must match the D-Bus arguments,
  // or nothing is delivered. The signals may concern other programs' notifications too; receivers
  // must check the id.
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void NotificationClient::notify(const QString& summary, const QString& body, const QStringList& actions,
                                std::function<void(uint)> shown) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("murvel-desktop")},
                          {QStringLiteral("category"), QStringLiteral("im.received")}};
  // Notify takes its arguments by position and exact type, hence the uint and int casts. An id of
  // 0 replaces no earlier notification, and -1 leaves the display time to the service.
  call << QStringLiteral("Murvel") << uint(0) << QStringLiteral("murvel-desktop") << summary << body << actions
       << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, shown = std::move(shown)] {
    const QDBusPendingReply<uint> reply = *watcher;
    if (!reply.isError() && shown) shown(reply.value());
    // Deleted later, because the watcher is still emitting the signal that runs this lambda.
    watcher->deleteLater();
  });
}

void NotificationClient::close(uint id) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
  call << id;
  bus_.asyncCall(call);
}

void NotificationClient::onActionInvoked(uint id, const QString& action) { emit actionInvoked(id, action); }

void NotificationClient::onClosed(uint id, uint /*reason*/) { emit closed(id); }

}  // namespace murvel::desktop
