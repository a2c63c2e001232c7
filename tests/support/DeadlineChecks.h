// Table checks shared by the deadline parser's tests: texts that must give nothing, and texts that
// must give an exact instant in a given zone.
#pragma once

#include "core/deadline/DeadlineParser.h"
#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

namespace murvel::testing {

/// Each text gives nothing at `now` in the current local zone.
inline void expectRefused(std::span<const std::string_view> texts, Instant now) {
  for (const std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    const std::optional<ParsedDeadline> result = DeadlineParser::parse(text, now);
    EXPECT_FALSE(result.has_value()) << iso(result ? std::optional(result->date) : std::nullopt);
  }
}

struct ZonedDeadline {
  const char* zone;
  Instant now;
  std::string_view text;
  Instant expected;
  bool hasTime;
};

/// Each text, read at its `now` in its zone, gives exactly its instant.
inline void expectDeadlines(std::span<const ZonedDeadline> cases) {
  for (const ZonedDeadline& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + ": " + std::string(c.text));
    const ScopedTimeZone scoped(c.zone);
    const std::optional<ParsedDeadline> result = DeadlineParser::parse(c.text, c.now);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(iso(result->date), iso(c.expected));
    EXPECT_EQ(result->hasTime, c.hasTime);
  }
}

}  // namespace murvel::testing
