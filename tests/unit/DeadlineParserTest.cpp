// DeadlineParser: the written forms in several zones, the texts it refuses, relative against
// absolute forms, and days on which the clocks change.
#include "core/deadline/DeadlineParser.h"

#include "support/DeadlineChecks.h"
#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace murvel {

void PrintTo(const ParsedDeadline& d, std::ostream* os) {
  *os << testing::iso(d.date) << (d.hasTime ? " with time" : " without time");
}

namespace {

using namespace std::chrono_literals;
using testing::iso;
using testing::expectDeadlines;
using testing::expectRefused;
using testing::ScopedTimeZone;
using testing::ZonedDeadline;
using testing::utc;

// Zones whose offset from UTC never changes in the years used here, so that a local wall-clock time
// converts with one fixed offset, independently of the code under test.
struct FixedZone {
  const char* id;
  std::chrono::minutes offset;
};
constexpr FixedZone kFixedZones[] = {
    {"Europe/Moscow", 180min}, {"Asia/Kolkata", 330min}, {"Pacific/Honolulu", -600min}, {"UTC", 0min}};

struct Wall {
  int year;
  unsigned month, day;
  int hour = 0, minute = 0;
};
Instant local(const Wall& w, std::chrono::minutes offset) {
  return utc(w.year, w.month, w.day, w.hour, w.minute) - offset;
}

// Now: 10 June 2025, 14:00 local.
TEST(DeadlineParser, ReadsEachFormRelativeToNowInTheLocalZone) {
  struct Case {
    std::string_view text;
    Wall expected;  // local
    bool hasTime;
  } cases[] = {
      // clang-format off
      // text                              expected local         time
      {"сегодня",                          {2025, 6, 10},         false},
      {"15:00",                            {2025, 6, 10, 15, 0},  true},
      {"в 15:00",                          {2025, 6, 10, 15, 0},  true},
      {"9:30",                             {2025, 6, 10, 9, 30},  true},  // already past: still today
      {"завтра 15:00",                     {2025, 6, 11, 15, 0},  true},
      {"Завтра в 9:05",                    {2025, 6, 11, 9, 5},   true},
      {"завтра\u00a0в\u00a015:00",         {2025, 6, 11, 15, 0},  true},  // any white space
      {"послезавтра",                      {2025, 6, 12},         false},
      {"вчера",                            {2025, 6, 9},          false},
      {"today",                            {2025, 6, 10},         false},
      {"tomorrow 8:00",                    {2025, 6, 11, 8, 0},   true},
      {"yesterday",                        {2025, 6, 9},          false},
      {"  ЗАВТРА  ",                       {2025, 6, 11},         false},
      {"\n\tзавтра\u2028",                 {2025, 6, 11},         false},
      {"через 3 дня",                      {2025, 6, 13},         false},
      {"через 1 день 10:00",               {2025, 6, 11, 10, 0},  true},
      {"через 0 дней",                     {2025, 6, 10},         false},
      {"через 2 днях",                     {2025, 6, 12},         false},  // the unit only has to start with "дн"
      {"через 21 день, не раньше",         {2025, 7, 1},          false},
      {"через 99999999999999999999 дней",  {2025, 6, 10},         false},  // beyond 64 bits counts as 0
      {"через ٣ дня",                      {2025, 6, 13},         false},  // digits of any script
      {"завтра ٩:٠٥",                      {2025, 6, 11, 9, 5},   true},
      {"10.12",                            {2025, 12, 10},        false},
      {"10.12 18:00",                      {2025, 12, 10, 18, 0}, true},
      {"01.06",                            {2026, 6, 1},          false},  // already past this year
      {"10.06",                            {2025, 6, 10},         false},  // today is not rolled over
      {"1.7",                              {2025, 7, 1},          false},
      {"2025-12-10",                       {2025, 12, 10},        false},
      {"2025-12-10 18:30",                 {2025, 12, 10, 18, 30}, true},
      {"2025-12-10T18:30",                 {2025, 12, 10, 18, 30}, true},
      {"2024-02-29",                       {2024, 2, 29},         false},
      {"10.12.2025 9:00",                  {2025, 12, 10, 9, 0},  true},
      {"1.2.2026",                         {2026, 2, 1},          false},
      {"31.12.25",                         {2025, 12, 31},        false},  // "dd.MM.yy", not the year 25
      {"01.02.99",                         {1999, 2, 1},          false},
      // clang-format on
  };
  for (const FixedZone& zone : kFixedZones) {
    const ScopedTimeZone scoped(zone.id);
    const Instant now = local({2025, 6, 10, 14, 0}, zone.offset);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone.id) + ": " + std::string(c.text));
      const std::optional<ParsedDeadline> result = DeadlineParser::parse(c.text, now);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(iso(result->date), iso(local(c.expected, zone.offset)));
      EXPECT_EQ(result->hasTime, c.hasTime);
    }
  }
}

TEST(DeadlineParser, TakesFullTimeStampsAsTheyAre) {
  const ScopedTimeZone scoped("Europe/Moscow");
  const Instant now = utc(2025, 6, 10, 11);
  EXPECT_EQ(DeadlineParser::parse("2025-12-10T18:30:00Z", now), (ParsedDeadline{utc(2025, 12, 10, 18, 30), true}));
  EXPECT_EQ(DeadlineParser::parse(" 2026-12-10T18:30:00+03:00\t", now),
            (ParsedDeadline{utc(2026, 12, 10, 15, 30), true}));
  EXPECT_EQ(DeadlineParser::parse("2026-12-10T18:30:00-05:00", now), (ParsedDeadline{utc(2026, 12, 10, 23, 30), true}));
}

TEST(DeadlineParser, RefusesTextsNoFormFits) {
  const ScopedTimeZone scoped("Europe/Moscow");
  const Instant now = utc(2025, 6, 10, 11);
  const std::string_view refused[] = {
      "",
      "  \t ",
      "\n\u2029 \r\n",
      "завтра 25:00",
      "завтра 12:60",
      "завтра 24:00",
      "99:99",
      "12:30 завтра",  // the time must come last
      "next week",
      "через 3  дня",  // exactly one space
      "через  3 дня",
      "через 3дня",
      "через -3 дня",
      "послезавтра!",
      "31.02",  // days the calendar lacks
      "29.02",
      "0.05",
      "15.30",
      "31.02.2025",
      "2025-13-01",
      "2025-1-5",
      "1.2.25",       // a four-letter year written with two digits
      "10000-01-01",  // beyond the years the task file holds
      "через 3000000 дней",
      "через 9999999999 дней",
      "9999-12-31T23:59:59-01:00",
      "\xff\xfe\xfd",  // not UTF-8
      "завтра\xc0",
  };
  expectRefused(refused, now);
}

TEST(DeadlineParser, RelativeFormsMoveWithNowAndAbsoluteFormsStay) {
  const ScopedTimeZone scoped("Europe/Moscow");  // no daylight saving: a day is 24 hours
  const Instant now = utc(2025, 6, 10, 11), dayLater = now + 24h;
  for (const std::string_view text :
       {"сегодня", "15:00", "завтра 15:00", "через 3 дня", "вчера", "через 1 день 10:00"}) {
    SCOPED_TRACE(std::string(text));
    const auto first = DeadlineParser::parse(text, now), second = DeadlineParser::parse(text, dayLater);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(iso(second->date), iso(first->date + 24h));
    EXPECT_EQ(first->hasTime, second->hasTime);
  }
  for (const std::string_view text :
       {"10.12", "2025-12-10 18:30", "10.12.2025 9:00", "31.12.25", "2025-12-10T18:30:00Z"}) {
    SCOPED_TRACE(std::string(text));
    const auto first = DeadlineParser::parse(text, now), second = DeadlineParser::parse(text, dayLater);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
  }
  // The day and month of today, once today has passed, mean next year.
  EXPECT_EQ(iso(DeadlineParser::parse("10.06", now)->date), iso(utc(2025, 6, 9, 21)));
  EXPECT_EQ(iso(DeadlineParser::parse("10.06", dayLater)->date), iso(utc(2026, 6, 9, 21)));
}

TEST(DeadlineParser, TwoDigitYearsFollowNowRatherThanTheClock) {
  // The 100 years that start 80 years before now.
  const ScopedTimeZone scoped("UTC");
  EXPECT_EQ(iso(DeadlineParser::parse("01.02.30", utc(2025, 6, 10))->date), iso(utc(2030, 2, 1)));
  EXPECT_EQ(iso(DeadlineParser::parse("01.02.30", utc(1960, 6, 10))->date), iso(utc(1930, 2, 1)));
}

TEST(DeadlineParser, ResolvesWallTimesOnDaysWhenTheClocksChange) {
  const ZonedDeadline cases[] = {
      // Berlin, 30 March 2025: 02:00 CET -> 03:00 CEST; 26 October 2025: 03:00 CEST -> 02:00 CET.
      {"Europe/Berlin", utc(2025, 3, 1, 11), "30.03.2025 2:30", utc(2025, 3, 30, 1, 0), true},    // to 03:00 CEST
      {"Europe/Berlin", utc(2025, 3, 1, 11), "26.10.2025 2:30", utc(2025, 10, 26, 0, 30), true},  // first 02:30
      {"Europe/Berlin", utc(2025, 3, 1, 11), "31.03.2025", utc(2025, 3, 30, 22), false},
      {"Europe/Berlin", utc(2025, 3, 29, 11), "завтра", utc(2025, 3, 29, 23), false},
      {"Europe/Berlin", utc(2025, 3, 29, 11), "послезавтра", utc(2025, 3, 30, 22), false},  // 47 hours on
      {"Europe/Berlin", utc(2025, 3, 29, 11), "завтра в 2:30", utc(2025, 3, 30, 1, 0), true},
      {"Europe/Berlin", utc(2025, 3, 29, 11), "через 2 дня 12:00", utc(2025, 3, 31, 10), true},
      // New York, 9 March 2025: 02:00 EST -> 03:00 EDT.
      {"America/New_York", utc(2025, 3, 8, 17), "завтра 2:00", utc(2025, 3, 9, 7, 0), true},
      // São Paulo skipped midnight on 4 November 2018: that day began at 01:00 (UTC-2).
      {"America/Sao_Paulo", utc(2018, 11, 1, 15), "04.11.2018", utc(2018, 11, 4, 3), false},
      {"America/Sao_Paulo", utc(2018, 11, 1, 15), "04.11", utc(2018, 11, 4, 3), false},
      {"America/Sao_Paulo", utc(2018, 11, 1, 15), "2018-11-04 0:30", utc(2018, 11, 4, 3), true},
      {"America/Sao_Paulo", utc(2018, 11, 1, 15), "через 3 дня", utc(2018, 11, 4, 3), false},
      // No switch to the Julian calendar in 1582.
      {"UTC", utc(2025, 6, 10), "01.03.1500", utc(1500, 3, 1), false},
  };
  expectDeadlines(cases);
}

}  // namespace
}  // namespace murvel
