// The reminders of the running program: the notification client, the reminders themselves and
// the system's wake and time-zone signals, wired to the store and the window. They start once the
// window is up, so that the session bus and the ledger never delay its first frame.
#pragma once

#include "desktop/presentation/DesktopSettings.h"
#include "desktop/presentation/TaskStore.h"
#include "desktop/reminders/NotificationClient.h"
#include "desktop/reminders/Reminders.h"
#include "desktop/reminders/SystemEvents.h"

#include <QObject>

#include <memory>

namespace murvel::desktop {

class MainWindow;

class DesktopReminders : public QObject {
  Q_OBJECT

 public:
  DesktopReminders(TaskStore& store, MainWindow& window, DesktopSettings& settings);
  ~DesktopReminders() override;

  /// Connects to the buses, reads the ledger and follows the store from its current snapshot on.
  void start();
  /// Another notice (a shared task's news) through the same notification service; none before
  /// start().
  void notify(const QString& title, const QString& body);

 private:
  TaskStore& store_;
  MainWindow& window_;
  DesktopSettings& settings_;
  std::unique_ptr<NotificationClient> notifications_;
  std::unique_ptr<Reminders> reminders_;
  std::unique_ptr<SystemEvents> system_;
};

}  // namespace murvel::desktop
