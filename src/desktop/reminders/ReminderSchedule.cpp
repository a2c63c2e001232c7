/*
 * Sorts the planned reminders into those still ahead and those already due, then reduces the due
 * ones to one per task. It changes nothing in the ledger: a key in settled is due again at the
 * next call until the caller marks it as fired.
 */
#include "desktop/reminders/ReminderSchedule.h"

#include "core/model/DueState.h"

#include <algorithm>
#include <map>

namespace murvel::desktop {

namespace {

struct Due {
  Reminder reminder;
  Instant when{};  // its time, or the end of its snooze
  std::size_t order = 0;
};

bool overdueAt(const Reminder& reminder, Instant now) {
  const auto moment = dueMoment(reminder.deadline, reminder.kind != ReminderKind::morning);
  return moment && *moment < now;
}

}  // namespace

ReminderStep nextStep(const std::vector<Reminder>& plan, const ReminderLedger& ledger, Instant now) {
  ReminderStep step;
  std::map<std::string, Due> latest;  // per task
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Reminder& reminder = plan[i];
    const std::string key = reminder.key();
    const auto snoozed = ledger.snoozedUntil(key);
    // A snooze outweighs a fired mark, and its end replaces the planned time below.
    if (!snoozed && ledger.fired(key)) continue;
    const Instant when = snoozed.value_or(reminder.at);
    if (when > now) {
      if (!step.nextWake || when < *step.nextWake) step.nextWake = when;
      continue;
    }
    step.settled.push_back(key);
    auto [place, fresh] = latest.try_emplace(reminder.taskId, Due{reminder, when, i});
    // With a deadline at 15:00 and a lead of 15 minutes, a first check at 15:01 settles both the
    // 14:45 and the 15:00 reminder but keeps only the later. The task holds the plan position of
    // its first due reminder.
    if (!fresh && when >= place->second.when) place->second = Due{reminder, when, place->second.order};
  }

  std::vector<Due> shown, missed;
  for (auto& [task, due] : latest) {
    // Lateness alone is not enough for the summary: a late reminder whose deadline has not yet
    // passed is still shown by itself.
    const bool late = now - due.when > onTimeWindow;
    (late && overdueAt(due.reminder, now) ? missed : shown).push_back(due);
  }
  // One missed task needs no summary: it is shown as itself.
  if (missed.size() == 1) shown.push_back(missed.front()), missed.clear();
  // The map runs by task id, so the plan's order has to be restored.
  const auto byOrder = [](const Due& a, const Due& b) { return a.order < b.order; };
  std::sort(shown.begin(), shown.end(), byOrder);
  std::sort(missed.begin(), missed.end(), byOrder);
  for (const Due& due : shown) step.show.push_back(due.reminder);
  for (const Due& due : missed) step.overdueMissed.push_back(due.reminder.taskId);
  return step;
}

}  // namespace murvel::desktop
