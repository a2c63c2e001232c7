#include "desktop/reminders/ReminderPlan.h"

#include "core/text/Calendar.h"
#include "desktop/reminders/TaskRefs.h"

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
  return planReminders(pointersTo(tasks), settings);
}

std::vector<Reminder> planReminders(const std::vector<const TaskItem*>& tasks, const ReminderSettings& settings) {
  // Counted first: the plan of ten thousand tasks is kept, so it is made without spare room.
  const bool before = settings.leadMinutes && *settings.leadMinutes > 0;
  std::size_t count = 0;
  for (const TaskItem* task : tasks)
    if (!task->isDone && task->deadline) count += task->hasDeadlineTime() && before ? 2 : 1;
  std::vector<Reminder> plan;
  plan.reserve(count);
  for (const TaskItem* pointer : tasks) {
    const TaskItem& task = *pointer;
    if (task.isDone || !task.deadline) continue;
    const Instant deadline = *task.deadline;
    if (task.hasDeadlineTime()) {
      if (before) {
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
