// How urgent a task's deadline is, and when a deadline counts as due.
//
// A deadline with a time of day is due at that instant. One without (stored as the start of its
// day) is due at the end of that day and is never `soon`.
#pragma once

#include "core/text/Time.h"

#include <cstdint>
#include <optional>

namespace murvel {

/// Urgency classes. The raw values are stable, and comparisons follow them: ascending order runs
/// from the most urgent (`overdue`) to `none`.
enum class DueState : int {
  overdue = 0,   // the due moment has passed
  soon = 1,      // a deadline with a time of day, due within the next two hours
  today = 2,     // due later on the current day
  tomorrow = 3,  // due on the next day
  later = 4,     // due after tomorrow
  none = 5,      // no deadline, or the task is done
};

/// The state with that raw value; nothing outside 0 to 5.
std::optional<DueState> dueStateFromRawValue(std::int64_t rawValue);
constexpr int rawValue(DueState state) { return static_cast<int>(state); }

/// Whether a deadline carries a time of day: only when the stored flag is present and true.
bool hasDeadlineTime(std::optional<bool> deadlineHasTime);

/// When a deadline is due: the deadline itself with a time of day; otherwise the last second of
/// its local calendar day (one second before the next day starts, also on days of a
/// daylight-saving change). Nothing without a deadline.
std::optional<Instant> dueMoment(std::optional<Instant> deadline, bool hasTime);

/// The urgency of a task at `now`; the first rule that applies decides: done or no deadline:
/// `none`; due moment before `now`: `overdue`; with a time of day and due within 7200 seconds:
/// `soon`; the deadline on the day of `now`: `today`; on the day after: `tomorrow`; else `later`.
DueState dueState(bool isDone, std::optional<Instant> deadline, bool hasTime, Instant now);

}  // namespace murvel
