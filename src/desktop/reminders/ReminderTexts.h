// The words of the reminders, in the forms the tools use for deadlines ("срок 18 дек., 15:00").
#pragma once

#include "core/model/TaskItem.h"
#include "core/text/Time.h"
#include "desktop/reminders/ReminderPlan.h"
#include "tools/local/TaskRenderer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace murvel::desktop {

struct NotificationText {
  std::string summary;  ///< the notification's title
  std::string body;

  bool operator==(const NotificationText&) const = default;
};

/// A task's reminder as shown at `now`: the title of the task, and how its deadline stands
/// ("Через 15 мин — срок 18 дек., 15:00", "Срок наступил — 18 дек., 15:00", "Срок сегодня —
/// 18 дек.", or the tools' own "Срок 17 дек. — ПРОСРОЧЕНО" when it has passed).
NotificationText reminderText(const Reminder& reminder, const TaskItem& task, Instant now,
                              const TaskRenderer& renderer);

/// "Просрочено: 3 задачи" over the titles of the first few tasks.
NotificationText missedSummary(const std::vector<TaskItem>& tasks);

/// "1 задача", "3 задачи", "5 задач", "21 задача": Russian plural rules, from ICU.
std::string taskCount(std::size_t count);

}  // namespace murvel::desktop
