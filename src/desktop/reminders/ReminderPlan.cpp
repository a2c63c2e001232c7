#include "desktop/reminders/ReminderPlan.h"

#include "core/text/Calendar.h"

#include <algorithm>
#include <chrono>
#include <tuple>

namespace murvel::desktop {

namespace {

const char* kindName(ReminderKind kind) {
  switch (kind) {
    case ReminderKind::before:
      return "before";
    case ReminderKind::due:
      return "due";
    case ReminderKind::morning:
      break;
  }
  return "morning";
}

// The morning of the deadline's local day at the chosen time; where the clocks skip that time
// (a daylight-saving change), the calendar moves it forward as it does for any wall time.
std::optional<Instant> morningOf(Instant deadline, int morningMinute) {
  calendar::LocalDateTime wall = calendar::localTime(deadline);
  wall.hour = morningMinute / 60;
  wall.minute = morningMinute % 60;
  wall.second = 0;
  return calendar::makeInstant(wall);
}

}  // namespace

std::string Reminder::key() const { return taskId + "|" + formatIso8601(deadline) + "|" + kindName(kind); }

std::string taskIdOfKey(const std::string& key) { return key.substr(0, key.find('|')); }

std::vector<Reminder> planReminders(const std::vector<TaskItem>& tasks, const ReminderSettings& settings) {
  std::vector<Reminder> plan;
  for (const TaskItem& task : tasks) {
    if (task.isDone || !task.deadline) continue;
    const Instant deadline = *task.deadline;
    if (task.hasDeadlineTime()) {
      if (settings.leadMinutes && *settings.leadMinutes > 0) {
        plan.push_back({task.id, ReminderKind::before, deadline - std::chrono::minutes(*settings.leadMinutes), deadline});
      }
      plan.push_back({task.id, ReminderKind::due, deadline, deadline});
    } else if (const auto morning = morningOf(deadline, settings.morningMinute)) {
      plan.push_back({task.id, ReminderKind::morning, *morning, deadline});
    }
  }
  std::sort(plan.begin(), plan.end(), [](const Reminder& a, const Reminder& b) {
    return std::tie(a.at, a.taskId, a.kind) < std::tie(b.at, b.taskId, b.kind);
  });
  return plan;
}

}  // namespace murvel::desktop
