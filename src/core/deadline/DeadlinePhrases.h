// The deadlines people say rather than write in numbers: weekdays ("в пятницу", "к следующей
// среде"), "через неделю", "через 2 часа", month names ("25 декабря", "3 марта 27"), periods
// ("к концу месяца", "на выходных") and parts of the day ("завтра вечером", "в 9 утра"), each
// day form with an optional time after it. DeadlineParser tries these after the numeric forms.
#pragma once

#include "core/text/Time.h"

#include <unicode/unistr.h>

#include <functional>
#include <optional>

namespace murvel::deadline {

struct TimeOfDay {
  int hour;
  int minute;
};

/// What a phrase names: a day with or without a time of day, or (for "через 2 часа") an exact
/// instant.
struct Phrase {
  Instant day;  // local midnight of the day, or the exact instant
  std::optional<TimeOfDay> time;
  bool exact = false;
};

/// Reads a day written in digits ("10.12", "2025-12-10", "10.12.2025"), the whole text; nothing
/// when it is not one.
using NumericDay = std::function<std::optional<Instant>(const icu::UnicodeString&)>;

/// Reads `text` (lower-cased, trimmed) as one of the spoken forms, relative to `now` in the local
/// zone; `numericDay` reads the digit dates so that they combine with the spoken times ("10.12
/// вечером"). Nothing when the whole text is not such a phrase. Texts of more than a handful of
/// words are refused after one pass over them.
std::optional<Phrase> readPhrase(const icu::UnicodeString& text, Instant now, const NumericDay& numericDay);

}  // namespace murvel::deadline
