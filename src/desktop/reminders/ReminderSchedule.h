// Which reminders are due at a moment and when the next one comes: the one decision behind the
// single timer. Reminders that came due while nobody was watching (the program not running, the
// machine asleep) are not shown one by one: the tasks already overdue become one summary.
#pragma once

#include "core/text/Time.h"
#include "desktop/reminders/ReminderLedger.h"
#include "desktop/reminders/ReminderPlan.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace murvel::desktop {

struct ReminderStep {
  std::vector<Reminder> show;             ///< one per task: the latest of its due reminders
  std::vector<std::string> overdueMissed;  ///< tasks for the summary (two or more), in plan order
  std::vector<std::string> settled;        ///< keys of every reminder this step takes care of
  std::optional<Instant> nextWake;         ///< the next reminder (or snooze) still ahead
};

/// How late a reminder may be and still count as on time (a timer that fired a little late).
inline constexpr std::chrono::minutes onTimeWindow{2};

/// What to do at `now`, for `plan` as it is and what `ledger` remembers. Pure: the caller shows
/// the reminders, then marks `settled` as fired.
ReminderStep nextStep(const std::vector<Reminder>& plan, const ReminderLedger& ledger, Instant now);

}  // namespace murvel::desktop
