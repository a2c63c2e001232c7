// Time helpers for tests: a scoped local time zone and instants written as UTC dates.
#pragma once

#include "core/text/Time.h"

#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace murvel::testing {

/// Makes `id` ICU's default (local) time zone for the life of the object, then restores the
/// previous one. Throws for an id ICU does not know, so a typo cannot silently test UTC.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* id) : previous_(icu::TimeZone::createDefault()) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    icu::UnicodeString actual;
    if (!zone || zone->getID(actual) == icu::UnicodeString::fromUTF8(UCAL_UNKNOWN_ZONE_ID))
      throw std::invalid_argument(std::string("unknown time zone ") + id);
    icu::TimeZone::adoptDefault(zone.release());
  }
  ~ScopedTimeZone() { icu::TimeZone::adoptDefault(previous_.release()); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::unique_ptr<icu::TimeZone> previous_;
};

/// The instant of a UTC date and time.
inline Instant utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute} + seconds{second};
}

/// The instant of a wall-clock time in Moscow, which keeps UTC+3 all year.
inline Instant moscow(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
  return utc(y, m, d, hour, minute, second) - std::chrono::hours(3);
}

/// A readable form of an instant for test expectations (GoogleTest cannot print time points):
/// ISO 8601 in UTC, with the milliseconds when there are any; "nothing" for an empty optional.
inline std::string iso(std::optional<Instant> instant) {
  if (!instant) return "nothing";
  const auto millis = instant->time_since_epoch().count() % 1000;
  std::string text = formatIso8601(*instant);
  if (millis != 0) text += " +" + std::to_string((millis + 1000) % 1000) + "ms";
  return text;
}

}  // namespace murvel::testing
