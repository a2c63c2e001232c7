// Calendar arithmetic in the local time zone: calendar days, wall-clock readings and the
// daylight-saving rules for turning a wall-clock time back into an instant.
//
// The local zone is ICU's default zone (it follows TZ; tests replace it with
// icu::TimeZone::setDefault). Every call looks the default zone up again, so a change takes effect
// at once. The calendar is the Gregorian one extended backwards (as ISO 8601 and Time.h count),
// without the switch from the Julian calendar in 1582.
//
// Wall-clock times resolve the way people expect around daylight-saving changes: a time that the
// clocks skip (02:30 when they jump from 02:00 to 03:00) moves forward to the first time that
// exists after it (03:00); a time that occurs twice (02:30 when they fall back from 03:00 to 02:00)
// means its first occurrence.
//
// Every function works on a calendar kept per thread, so they are cheap (well under a
// microsecond) and safe to call from any thread.
#pragma once

#include "core/text/Time.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <memory>
#include <optional>

namespace murvel::calendar {

/// A local wall-clock reading. Months count from 1.
struct LocalDateTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

/// The local wall-clock reading of an instant (milliseconds are dropped).
LocalDateTime localTime(Instant instant);

/// The instant at which local clocks show `wall`, by the daylight-saving rules above; nothing when
/// a field lies outside the calendar (month 13, 31 February, hour 24, minute 60, second 60) or the
/// year outside ±32767.
std::optional<Instant> makeInstant(const LocalDateTime& wall);

/// 00:00 local of the day that contains `instant` (or the first moment of that day that exists,
/// where the clocks skip midnight).
Instant startOfDay(Instant instant);

/// The same wall-clock time `days` calendar days later (earlier when negative): from local midnight
/// to local midnight across daylight-saving changes, whatever the length of the days between.
Instant addDays(Instant instant, int days);

/// The same day and wall-clock time `months` calendar months later; a day the target month lacks
/// becomes its last day (31 January + 1 month = 28 or 29 February).
Instant addMonths(Instant instant, int months);

/// The same day, month and wall-clock time `years` later; 29 February becomes 28 February in a
/// year without it.
Instant addYears(Instant instant, int years);

/// True when both instants fall on the same local calendar day.
bool isSameDay(Instant a, Instant b);

/// A new lenient Gregorian calendar without the Julian switch, in `zone`, with the wall-time rules
/// above; for date formatters that must count days the way these functions do.
std::unique_ptr<icu::Calendar> makeGregorianCalendar(const icu::TimeZone& zone);

}  // namespace murvel::calendar
