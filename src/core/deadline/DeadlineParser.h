// Turns the deadlines people and the assistant write ("завтра 15:00", "10.12", "через 3 дня",
// "2026-12-10 18:30", an ISO 8601 time stamp, "в пятницу вечером") into an instant.
#pragma once

#include "core/text/Time.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace murvel {

/// A parsed deadline. With a time of day, `date` is the exact instant it names; without one, it is
/// the start (00:00 local) of the day meant, and the deadline counts as due at the end of that day.
struct ParsedDeadline {
  Instant date;
  bool hasTime = false;

  friend bool operator==(const ParsedDeadline&, const ParsedDeadline&) = default;
};

class DeadlineParser {
 public:
  DeadlineParser() = delete;

  /// Reads `text` relative to `now` in the local time zone; nothing when no form fits. A pure
  /// function of its arguments and the local zone: it reads no clock and no file. Any text is
  /// accepted, invalid UTF-8 included.
  ///
  ///   DeadlineParser::parse("завтра в 9:05", now)  // tomorrow 09:05 local, hasTime
  ///   DeadlineParser::parse("через 3 дня", now)    // 00:00 local three days on, no time
  ///
  /// Forms, after trimming and lower-casing: a full ISO 8601 time stamp; an optional trailing
  /// time "[в ]H:MM"; before it a day word (сегодня/today, завтра/tomorrow, послезавтра,
  /// вчера/yesterday, or nothing), "через N дн…", a date "yyyy-MM-dd", "dd.MM.yyyy", "d.M.yyyy",
  /// "dd.MM.yy", or "d.M" (the next such day, today included). What none of these reads is tried
  /// as a spoken phrase (DeadlinePhrases.h: "в пятницу вечером", "через неделю", "25 декабря").
  /// Results outside the years 0000–9999 (UTC), which the task file cannot hold, give nothing.
  static std::optional<ParsedDeadline> parse(std::string_view text, Instant now);

  /// Texts longer than this many characters, once the white space and line breaks around them
  /// are trimmed, are refused before any other work: no deadline is that long.
  static constexpr std::size_t kMaxLength = 1000;
};

}  // namespace murvel
