/*
 * Reads the phrase against the current moment, then picks one of two spellings by whether it named
 * a time of day; missing and unreadable text both give an empty result.
 */
#include "tools/shared/WireDeadline.h"

#include "core/deadline/DeadlineParser.h"
#include "core/text/Calendar.h"

#include <cstdio>

namespace murvel {

WireDeadline wireDeadline(const std::optional<std::string>& argument) {
  if (!argument) return {};
  const std::optional<ParsedDeadline> parsed = DeadlineParser::parse(*argument, currentInstant());
  if (!parsed) return {};
  if (parsed->hasTime) return {formatIso8601(parsed->date), true};
  // The day is taken in local time: at UTC+3, local midnight of 12 December is still 11 December
  // in UTC.
  const calendar::LocalDateTime day = calendar::localTime(parsed->date);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.year, day.month, day.day);
  return {std::string(date), false};
}

}  // namespace murvel
