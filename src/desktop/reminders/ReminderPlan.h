// When the open tasks' deadlines should be brought to the person's attention: a timed deadline at
// its moment and once before it, a deadline without a time once on the morning of its day.
#pragma once

#include "core/model/TaskItem.h"
#include "core/text/Time.h"

#include <optional>
#include <string>
#include <vector>

namespace murvel::desktop {

enum class ReminderKind { before, due, morning };

/// What the person chose; the defaults are those of a new installation.
struct ReminderSettings {
  std::optional<int> leadMinutes = 15;  ///< the reminder before a timed deadline; nothing: off
  int morningMinute = 9 * 60;           ///< minutes after local midnight for deadlines without a time

  bool operator==(const ReminderSettings&) const = default;
};

/// One reminder of one task's current deadline.
struct Reminder {
  std::string taskId;
  ReminderKind kind = ReminderKind::due;
  Instant at{};        ///< when it is shown
  Instant deadline{};  ///< the deadline it belongs to

  /// Names the reminder across restarts: the task, its deadline and the kind. A changed deadline
  /// makes new keys, so its reminders are armed afresh.
  std::string key() const;
  bool operator==(const Reminder&) const = default;
};

/// The reminders of the open tasks with a deadline, ordered by time (then by task id). Done tasks
/// and tasks without a deadline have none. Local times follow ICU's default time zone now.
std::vector<Reminder> planReminders(const std::vector<const TaskItem*>& tasks, const ReminderSettings& settings);
std::vector<Reminder> planReminders(const std::vector<TaskItem>& tasks, const ReminderSettings& settings);

/// The task id part of a key made by Reminder::key().
std::string taskIdOfKey(const std::string& key);

}  // namespace murvel::desktop
