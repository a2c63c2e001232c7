// Feeds arbitrary text to DeadlineParser::parse in zones with unusual clock changes, and checks
// what every result must satisfy: it can be stored and read back, a day without time is a local
// start of day, and the same input always gives the same result.
//
// Input layout: byte 0 picks the local zone, bytes 1-2 the day of `now` (about ±90 years around
// 10 June 2025), byte 3 its time of day; the rest is the text.
#include "core/deadline/DeadlineParser.h"
#include "core/text/Calendar.h"

#include <unicode/timezone.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

namespace {

using namespace std::chrono;
using murvel::Instant;

// Zones with the clock changes that trip calendar code: none, ordinary DST, a skipped midnight
// (São Paulo), a skipped whole day (Apia, 30 December 2011), half-hour DST (Lord Howe), and a
// half-hour offset (Kolkata).
constexpr const char* kZones[] = {"UTC",           "Europe/Moscow",     "Europe/Berlin",       "America/New_York",
                                  "Pacific/Apia",  "America/Sao_Paulo", "Australia/Lord_Howe", "Asia/Kolkata"};

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const char* zoneId = kZones[data[0] % std::size(kZones)];
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zoneId));
  const int dayOffset = ((data[1] << 8) | data[2]) - 32768;
  const Instant now = sys_days{year{2025} / June / 10} + days{dayOffset} + minutes{data[3] * 6};
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

  const auto result = murvel::DeadlineParser::parse(text, now);
  require(result == murvel::DeadlineParser::parse(text, now));
  if (!result) return 0;
  require(murvel::fitsIso8601(result->date));
  require(result->date.time_since_epoch().count() % 1000 == 0);
  require(murvel::parseIso8601(murvel::formatIso8601(result->date)) == result->date);
  if (!result->hasTime) require(murvel::calendar::startOfDay(result->date) == result->date);
  return 0;
}
