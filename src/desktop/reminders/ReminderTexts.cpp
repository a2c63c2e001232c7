/*
 * Builds the Russian titles and bodies of the notifications, for a single reminder or for a
 * summary of missed tasks. Deadline wording comes from the task renderer, and ICU's plural rules
 * choose the form of the counted noun.
 */
#include "desktop/reminders/ReminderTexts.h"

#include "core/text/Calendar.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace murvel::desktop {

namespace {

constexpr std::size_t titlesInSummary = 5;

// "срок …" as a sentence of its own.
std::string capitalized(std::string deadlineText) {
  // The whole word is swapped, because a Cyrillic letter takes two bytes in UTF-8 and cannot be
  // capitalized as a single char. Text that begins otherwise, or is empty, comes back as it was.
  const std::string lower = "срок";
  if (deadlineText.starts_with(lower)) deadlineText.replace(0, lower.size(), "Срок");
  return deadlineText;
}

std::string pluralCategory(std::size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale("ru"), status));
  // Without the rules the count still gets a word, "задач".
  if (U_FAILURE(status) || !rules) return "many";
  std::string category;
  rules->select(static_cast<int32_t>(count)).toUTF8String(category);
  return category;
}

}  // namespace

std::string taskCount(std::size_t count) {
  const std::string category = pluralCategory(count);
  // The last digit does not decide alone: 22 is "few" and gives "задачи", while 12 is "many" and
  // gives "задач".
  const char* word = category == "one" ? "задача" : category == "few" ? "задачи" : "задач";
  return std::to_string(count) + " " + word;
}

NotificationText reminderText(const Reminder& reminder, const TaskItem& task, Instant now,
                              const TaskRenderer& renderer) {
  NotificationText text{task.title, {}};
  // Checked before the kind, so a reminder of any kind shown after its deadline says that it is
  // overdue.
  const auto overdue = dueMoment(reminder.deadline, reminder.kind != ReminderKind::morning);
  if (overdue && *overdue < now) {
    text.body = capitalized(renderer.deadlineText(task, now).value_or(""));
  } else if (reminder.kind == ReminderKind::morning) {
    // A morning reminder can be shown on another day than its deadline's, and "сегодня" would then
    // be wrong.
    text.body = calendar::isSameDay(reminder.deadline, now)
                    ? "Срок сегодня — " + renderer.deadlineDay(reminder.deadline)
                    : capitalized(renderer.deadlineText(task, now).value_or(""));
  } else {
    // Rounded up, so 14 minutes 20 seconds read as 15, and the last seconds before the deadline as
    // 1. Zero or less means that the moment has come.
    const auto left = std::chrono::ceil<std::chrono::minutes>(reminder.deadline - now).count();
    text.body = left > 0 ? "Через " + std::to_string(left) + " мин — срок " + renderer.day(reminder.deadline)
                         : "Срок наступил — " + renderer.day(reminder.deadline);
  }
  return text;
}

NotificationText missedSummary(const std::vector<TaskItem>& tasks) {
  NotificationText text{"Просрочено: " + taskCount(tasks.size()), {}};
  for (std::size_t i = 0; i < tasks.size() && i < titlesInSummary; ++i) {
    if (i > 0) text.body += "\n";
    text.body += "• " + tasks[i].title;
  }
  // Seven tasks give five titles and "и ещё 2".
  if (tasks.size() > titlesInSummary) text.body += "\nи ещё " + std::to_string(tasks.size() - titlesInSummary);
  return text;
}

}  // namespace murvel::desktop
