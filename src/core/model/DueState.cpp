#include "core/model/DueState.h"

#include "core/text/Calendar.h"

#include <chrono>

namespace murvel {

std::optional<DueState> dueStateFromRawValue(std::int64_t rawValue) {
  if (rawValue < static_cast<int>(DueState::overdue) || rawValue > static_cast<int>(DueState::none))
    return std::nullopt;
  return static_cast<DueState>(rawValue);
}

bool hasDeadlineTime(std::optional<bool> deadlineHasTime) { return deadlineHasTime.value_or(false); }

std::optional<Instant> dueMoment(std::optional<Instant> deadline, bool hasTime) {
  if (!deadline) return std::nullopt;
  if (hasTime) return *deadline;
  // The start of the next day, not start + 86,399 s: days of a daylight-saving change are 23 or
  // 25 hours long.
  return calendar::addDays(calendar::startOfDay(*deadline), 1) - std::chrono::seconds{1};
}

DueState dueState(bool isDone, std::optional<Instant> deadline, bool hasTime, Instant now) {
  if (isDone) return DueState::none;
  const std::optional<Instant> due = dueMoment(deadline, hasTime);
  if (!due) return DueState::none;
  if (*due < now) return DueState::overdue;
  if (hasTime && *due - now <= std::chrono::seconds{7200}) return DueState::soon;
  // The day tests look at the deadline itself; it lies on the same day as its due moment.
  if (calendar::isSameDay(*deadline, now)) return DueState::today;
  if (calendar::isSameDay(*deadline, calendar::addDays(calendar::startOfDay(now), 1))) return DueState::tomorrow;
  return DueState::later;
}

}  // namespace murvel
