// The reminders of a running companion: planned from the tasks as the file holds them, shown as
// desktop notifications when they come due, remembered in the ledger so that none is shown twice.
// One timer waits for the next reminder; nothing polls.
#pragma once

#include "core/model/TaskItem.h"
#include "core/text/Time.h"
#include "desktop/reminders/NotificationClient.h"
#include "desktop/reminders/ReminderLedger.h"
#include "desktop/reminders/ReminderPlan.h"
#include "desktop/reminders/TaskRefs.h"
#include "tools/local/TaskRenderer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murvel::desktop {

/// How long "Через час" puts a reminder off.
inline constexpr std::chrono::hours snoozeTime{1};

class Reminders : public QObject {
  Q_OBJECT

 public:
  /// Remembers what it showed in `ledgerPath`; reads the time from `clock`.
  Reminders(std::filesystem::path ledgerPath, Clock clock, NotificationClient& notifications,
            QObject* parent = nullptr);
  ~Reminders() override;

  void setSettings(const ReminderSettings& settings);
  /// The tasks as the file now holds them: the plan follows, a reminder of a task that is done,
  /// gone or has another deadline is taken off the screen, and what is due is shown.
  void setTasks(TaskRefs tasks);
  void setTasks(std::vector<TaskItem> tasks) { setTasks(TaskRefs::owning(std::move(tasks))); }
  /// Shows what is due now and sets the timer for the next one. Called by the timer, and after a
  /// resume from sleep (what came due meanwhile is summed up, not shown one by one).
  void check();
  /// The local time zone changed (ICU's default already follows it): the plan is made again.
  void zoneChanged();

  /// When the timer fires next; nothing when no reminder is ahead.
  std::optional<Instant> nextWake() const { return nextWake_; }
  /// How many of its notifications the service has put on the screen and not yet closed.
  std::size_t onScreen() const { return shown_.size(); }

 signals:
  /// "Готово" on a task's notification.
  void completeRequested(const QString& taskId);
  /// A click on a notification: the window should open at the task (empty: at the list).
  void openRequested(const QString& taskId);

 private:
  struct Shown {
    std::string taskId;  // empty for the summary
    std::string key;
  };

  void replan();
  /// Whether a notification about `key` should still be on the screen.
  bool current(const std::string& key) const;
  void withdrawStale();
  void show(const Reminder& reminder);
  void showSummary(const std::vector<std::string>& taskIds);
  void onAction(uint id, const QString& action);
  void arm();
  void saveLedger();
  const TaskItem* task(const std::string& id) const;

  std::filesystem::path ledgerPath_;
  Clock clock_;
  NotificationClient& notifications_;
  ReminderSettings settings_;
  TaskRefs tasks_;
  std::vector<Reminder> plan_;
  ReminderLedger ledger_;
  std::unique_ptr<TaskRenderer> renderer_;  // made when the first reminder is shown
  QTimer timer_;
  std::map<uint, Shown> shown_;
  std::optional<Instant> nextWake_;
};

}  // namespace murvel::desktop
