// A notification service of the tests' own on the session bus: it records every notification
// and can press a notification's action, as a person would.
#pragma once

#include "core/text/Time.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace murvel::testing {

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Note {
    uint id = 0;
    QString summary, body;
    QStringList actions;
    Instant at{};  ///< when it arrived
  };

  /// Takes the service's name on a connection of its own to the session bus; false when the bus
  /// or the name is not to be had.
  bool start();
  const QList<Note>& notes() const { return notes_; }
  const QList<uint>& closedIds() const { return closed_; }
  /// What a click on the action `key` of notification `id` sends.
  void press(uint id, const QString& key);

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout);
  void CloseNotification(uint id);
  QStringList GetCapabilities();

 signals:
  void ActionInvoked(uint id, const QString& action_key);
  void NotificationClosed(uint id, uint reason);

 private:
  QList<Note> notes_;
  QList<uint> closed_;
  uint nextId_ = 1;
};

}  // namespace murvel::testing
