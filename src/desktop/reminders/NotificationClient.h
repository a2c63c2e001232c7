// Desktop notifications through the freedesktop notification service on the session bus, so
// that they work on every Linux desktop, with a tray or without. Calls never wait on the service.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace murvel::desktop {

class NotificationClient : public QObject {
  Q_OBJECT

 public:
  explicit NotificationClient(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  /// Shows a notification; `actions` alternates action keys and their labels ("default" is a click
  /// on the notification itself). `shown` receives its id once the service has answered (never
  /// when there is no service).
  void notify(const QString& summary, const QString& body, const QStringList& actions,
              std::function<void(uint)> shown);
  /// Takes a notification off the screen.
  void close(uint id);

 signals:
  void actionInvoked(uint id, const QString& action);
  void closed(uint id);

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
};

}  // namespace murvel::desktop
