#include "core/text/Calendar.h"

#include "core/text/Icu.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include <chrono>

namespace murvel::calendar {

namespace {

// ICU calendars are not thread-safe and cost about 3 µs to build, so each thread keeps one.
// Handing it a fresh copy of the default zone costs about 70 ns, little beside the 500 ns of a
// calendar computation, and keeps every call in step with icu::TimeZone::setDefault.
icu::Calendar& localCalendar() {
  thread_local const std::unique_ptr<icu::Calendar> calendar = makeGregorianCalendar(*icu::TimeZone::getGMT());
  calendar->adoptTimeZone(icu::TimeZone::createDefault());
  return *calendar;
}

void setInstant(icu::Calendar& calendar, Instant instant) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(toUDate(instant), status);
  text::checkIcu(status, "calendar set time");
}

Instant instantOf(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate date = calendar.getTime(status);
  text::checkIcu(status, "calendar get time");
  return fromUDate(date);
}

int field(const icu::Calendar& calendar, UCalendarDateFields which) {
  UErrorCode status = U_ZERO_ERROR;
  const int value = calendar.get(which, status);
  text::checkIcu(status, "calendar field");
  return value;
}

// The same wall-clock reading `amount` units of `which` later, by the calendar's rules.
Instant shifted(Instant instant, UCalendarDateFields which, int amount) {
  icu::Calendar& calendar = localCalendar();
  setInstant(calendar, instant);
  UErrorCode status = U_ZERO_ERROR;
  calendar.add(which, amount, status);
  text::checkIcu(status, "calendar add");
  return instantOf(calendar);
}

}  // namespace

std::unique_ptr<icu::Calendar> makeGregorianCalendar(const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
  text::checkIcu(status, "Gregorian calendar");
  calendar->setGregorianChange(U_DATE_MIN, status);
  text::checkIcu(status, "Gregorian calendar change date");
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);  // takes effect in lenient mode only
  calendar->setLenient(true);
  return calendar;
}

LocalDateTime localTime(Instant instant) {
  icu::Calendar& calendar = localCalendar();
  setInstant(calendar, instant);
  return {field(calendar, UCAL_EXTENDED_YEAR), field(calendar, UCAL_MONTH) + 1, field(calendar, UCAL_DATE),
          field(calendar, UCAL_HOUR_OF_DAY),   field(calendar, UCAL_MINUTE),    field(calendar, UCAL_SECOND)};
}

std::optional<Instant> makeInstant(const LocalDateTime& wall) {
  // The calendar is proleptic Gregorian, as std::chrono's is, so chrono can tell valid days once
  // the numbers fit its types.
  using namespace std::chrono;
  const auto within = [](int value, int low, int high) { return value >= low && value <= high; };
  if (!within(wall.year, -32767, 32767) || !within(wall.month, 1, 12) || !within(wall.day, 1, 31) ||
      !within(wall.hour, 0, 23) || !within(wall.minute, 0, 59) || !within(wall.second, 0, 59))
    return std::nullopt;
  if (!year_month_day{year{wall.year}, month{static_cast<unsigned>(wall.month)}, day{static_cast<unsigned>(wall.day)}}
           .ok())
    return std::nullopt;

  icu::Calendar& calendar = localCalendar();
  calendar.clear();
  calendar.set(UCAL_EXTENDED_YEAR, wall.year);
  calendar.set(UCAL_MONTH, wall.month - 1);
  calendar.set(UCAL_DATE, wall.day);
  calendar.set(UCAL_HOUR_OF_DAY, wall.hour);
  calendar.set(UCAL_MINUTE, wall.minute);
  calendar.set(UCAL_SECOND, wall.second);
  return instantOf(calendar);
}

Instant startOfDay(Instant instant) {
  icu::Calendar& calendar = localCalendar();
  setInstant(calendar, instant);
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
  return instantOf(calendar);
}

Instant addDays(Instant instant, int days) { return shifted(instant, UCAL_DATE, days); }

Instant addMonths(Instant instant, int months) { return shifted(instant, UCAL_MONTH, months); }

Instant addYears(Instant instant, int years) { return shifted(instant, UCAL_EXTENDED_YEAR, years); }

bool isSameDay(Instant a, Instant b) {
  const LocalDateTime x = localTime(a), y = localTime(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

}  // namespace murvel::calendar
