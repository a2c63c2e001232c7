// DeadlineParser on the deadlines people say: a table per family of forms, each read on a
// Wednesday and on a Sunday, in Moscow (no daylight saving) and Berlin (which changes its clocks
// in the week of the Wednesday and on the Sunday itself); what stays refused; the length limit.
#include "core/deadline/DeadlineParser.h"

#include "support/DeadlineChecks.h"
#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::iso;
using testing::expectDeadlines;
using testing::expectRefused;
using testing::ScopedTimeZone;
using testing::ZonedDeadline;
using testing::utc;

struct Wall {
  int year;
  unsigned month, day;
  int hour = 0, minute = 0;
};

// Local wall-clock times to instants by each zone's own rule, written out here so that the
// expectations do not come from the calendar code under test. Berlin keeps summer time from
// 01:00 UTC on the last Sunday of March to 01:00 UTC on the last Sunday of October; the tables
// only use wall times that exist once.
struct Zone {
  const char* id;
  Instant (*toInstant)(const Wall&);
};
Instant moscowWall(const Wall& w) { return testing::moscow(w.year, w.month, w.day, w.hour, w.minute); }
Instant berlinWall(const Wall& w) {
  using namespace std::chrono;
  const auto lastSunday = [&](unsigned month) {
    const sys_days last{year{w.year} / month / std::chrono::last};
    return last - (weekday{last} - Sunday);
  };
  const Instant summer = lastSunday(3) + 1h, winter = lastSunday(10) + 1h;
  const Instant asSummer = utc(w.year, w.month, w.day, w.hour, w.minute) - 2h;
  return asSummer >= summer && asSummer < winter ? asSummer : asSummer + 1h;
}
constexpr Zone kZones[] = {{"Europe/Moscow", moscowWall}, {"Europe/Berlin", berlinWall}};

// Wednesday 26 March 2025, 10:17:42 (Berlin moves to summer time on Sunday 30 March), and
// Sunday 26 October 2025, 20:30 (Berlin went back to winter time that morning).
constexpr Wall kWednesday{2025, 3, 26, 10, 17};
constexpr Wall kSunday{2025, 10, 26, 20, 30};
constexpr auto kWednesdaySeconds = 42s;

struct Expected {
  Wall wall;
  bool hasTime = false;
};
struct Case {
  std::string_view text;
  Expected onWednesday, onSunday;
};
constexpr Expected timed(Wall wall) { return {wall, true}; }

void expectTable(const std::vector<Case>& cases) {
  for (const Zone& zone : kZones) {
    const ScopedTimeZone scoped(zone.id);
    const Instant wednesday = zone.toInstant(kWednesday) + kWednesdaySeconds, sunday = zone.toInstant(kSunday);
    for (const Case& c : cases) {
      for (const auto& [now, expected, day] :
           {std::tuple{wednesday, c.onWednesday, "Wednesday"}, std::tuple{sunday, c.onSunday, "Sunday"}}) {
        SCOPED_TRACE(std::string(zone.id) + ", " + day + ": " + std::string(c.text));
        const std::optional<ParsedDeadline> result = DeadlineParser::parse(c.text, now);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(iso(result->date), iso(zone.toInstant(expected.wall)));
        EXPECT_EQ(result->hasTime, expected.hasTime);
      }
    }
  }
}

TEST(DeadlinePhrases, Weekdays) {
  // Week of the Wednesday: 24–30 March, the next 31 March – 6 April. Week of the Sunday:
  // 20–26 October, the next 27 October – 2 November.
  expectTable({
      // clang-format off
      // text                       on Wednesday          on Sunday
      {"в пятницу",                 {{2025, 3, 28}},      {{2025, 10, 31}}},
      {"пятница",                   {{2025, 3, 28}},      {{2025, 10, 31}}},
      {"В ПЯТНИЦУ",                 {{2025, 3, 28}},      {{2025, 10, 31}}},
      {"в среду",                   {{2025, 4, 2}},       {{2025, 10, 29}}},  // on a Wednesday: a week on
      {"во вторник",                {{2025, 4, 1}},       {{2025, 10, 28}}},
      {"ко вторнику",               {{2025, 4, 1}},       {{2025, 10, 28}}},
      {"к понедельнику",            {{2025, 3, 31}},      {{2025, 10, 27}}},
      {"до воскресенья",            {{2025, 3, 30}},      {{2025, 11, 2}}},
      {"на субботу",                {{2025, 3, 29}},      {{2025, 11, 1}}},
      {"к четвергу",                {{2025, 3, 27}},      {{2025, 10, 30}}},
      {"в чт",                      {{2025, 3, 27}},      {{2025, 10, 30}}},
      {"вс.",                       {{2025, 3, 30}},      {{2025, 11, 2}}},
      {"в следующую пятницу",       {{2025, 4, 4}},       {{2025, 10, 31}}},
      {"в следующий понедельник",   {{2025, 3, 31}},      {{2025, 10, 27}}},
      {"в следующее воскресенье",   {{2025, 4, 6}},       {{2025, 11, 2}}},
      {"к следующей среде",         {{2025, 4, 2}},       {{2025, 10, 29}}},
      {"в след. вторник",           {{2025, 4, 1}},       {{2025, 10, 28}}},
      {"в эту пятницу",             {{2025, 3, 28}},      {{2025, 10, 24}}},  // this week's, even when past
      {"в эту среду",               {{2025, 3, 26}},      {{2025, 10, 22}}},
      {"в это воскресенье",         {{2025, 3, 30}},      {{2025, 10, 26}}},
      // clang-format on
  });
}

TEST(DeadlinePhrases, DaysWeeksMonthsYearsHoursAndMinutesAhead) {
  expectTable({
      // clang-format off
      {"через неделю",              {{2025, 4, 2}},        {{2025, 11, 2}}},
      {"через 2 недели",            {{2025, 4, 9}},        {{2025, 11, 9}}},
      {"через три недели",          {{2025, 4, 16}},       {{2025, 11, 16}}},
      {"через два дня",             {{2025, 3, 28}},       {{2025, 10, 28}}},
      {"через месяц",               {{2025, 4, 26}},       {{2025, 11, 26}}},
      {"через 3 месяца",            {{2025, 6, 26}},       {{2026, 1, 26}}},
      {"через год",                 {{2026, 3, 26}},       {{2026, 10, 26}}},
      {"через 2 года",              {{2027, 3, 26}},       {{2027, 10, 26}}},
      {"через неделю в 9:30",       timed({2025, 4, 2, 9, 30}), timed({2025, 11, 2, 9, 30})},
      // Now plus that much, to the minute (the Wednesday's 42 seconds go).
      {"через 2 часа",              timed({2025, 3, 26, 12, 17}), timed({2025, 10, 26, 22, 30})},
      {"через час",                 timed({2025, 3, 26, 11, 17}), timed({2025, 10, 26, 21, 30})},
      {"через полчаса",             timed({2025, 3, 26, 10, 47}), timed({2025, 10, 26, 21, 0})},
      {"через 45 минут",            timed({2025, 3, 26, 11, 2}),  timed({2025, 10, 26, 21, 15})},
      {"через 1 минуту",            timed({2025, 3, 26, 10, 18}), timed({2025, 10, 26, 20, 31})},
      {"через 5 ч",                 timed({2025, 3, 26, 15, 17}), timed({2025, 10, 27, 1, 30})},
      {"через 90 мин",              timed({2025, 3, 26, 11, 47}), timed({2025, 10, 26, 22, 0})},
      // clang-format on
  });
}

TEST(DeadlinePhrases, MonthNames) {
  expectTable({
      // clang-format off
      {"25 декабря",                {{2025, 12, 25}},      {{2025, 12, 25}}},
      {"1 янв",                     {{2026, 1, 1}},        {{2026, 1, 1}}},
      {"1 янв.",                    {{2026, 1, 1}},        {{2026, 1, 1}}},
      {"к 1 мая",                   {{2025, 5, 1}},        {{2026, 5, 1}}},
      {"26 марта",                  {{2025, 3, 26}},       {{2026, 3, 26}}},  // today is not rolled over
      {"25 марта",                  {{2026, 3, 25}},       {{2026, 3, 25}}},
      {"3 марта 2027",              {{2027, 3, 3}},        {{2027, 3, 3}}},
      {"3 марта 27",                {{2027, 3, 3}},        {{2027, 3, 3}}},
      {"3 марта 2024 г.",           {{2024, 3, 3}},        {{2024, 3, 3}}},   // a year given stays
      {"3 сентября 2026 года",      {{2026, 9, 3}},        {{2026, 9, 3}}},
      {"10 ДЕК.",                   {{2025, 12, 10}},      {{2025, 12, 10}}},
      {"5 февр.",                   {{2026, 2, 5}},        {{2026, 2, 5}}},
      {"25 декабря в 9:30",         timed({2025, 12, 25, 9, 30}), timed({2025, 12, 25, 9, 30})},
      {"10 дек., 15:00",            timed({2025, 12, 10, 15, 0}), timed({2025, 12, 10, 15, 0})},  // as listings show it
      // clang-format on
  });
}

TEST(DeadlinePhrases, Periods) {
  expectTable({
      // clang-format off
      {"конец недели",              {{2025, 3, 30}},       {{2025, 10, 26}}},
      {"к концу недели",            {{2025, 3, 30}},       {{2025, 10, 26}}},
      {"до конца этой недели",      {{2025, 3, 30}},       {{2025, 10, 26}}},
      {"конец месяца",              {{2025, 3, 31}},       {{2025, 10, 31}}},
      {"к концу года",              {{2025, 12, 31}},      {{2025, 12, 31}}},
      {"выходные",                  {{2025, 3, 29}},       {{2025, 11, 1}}},
      {"на выходных",               {{2025, 3, 29}},       {{2025, 11, 1}}},
      {"на следующей неделе",       {{2025, 3, 31}},       {{2025, 10, 27}}},
      {"к концу месяца в 18:00",    timed({2025, 3, 31, 18, 0}), timed({2025, 10, 31, 18, 0})},
      // clang-format on
  });
}

TEST(DeadlinePhrases, PartsOfTheDayAndHours) {
  expectTable({
      // clang-format off
      {"утром",                     timed({2025, 3, 26, 9, 0}),   timed({2025, 10, 26, 9, 0})},  // even when past
      {"завтра утром",              timed({2025, 3, 27, 9, 0}),   timed({2025, 10, 27, 9, 0})},
      {"сегодня днём",              timed({2025, 3, 26, 13, 0}),  timed({2025, 10, 26, 13, 0})},
      {"сегодня днем",              timed({2025, 3, 26, 13, 0}),  timed({2025, 10, 26, 13, 0})},
      {"в пятницу вечером",         timed({2025, 3, 28, 19, 0}),  timed({2025, 10, 31, 19, 0})},
      {"послезавтра ночью",         timed({2025, 3, 28, 23, 0}),  timed({2025, 10, 28, 23, 0})},
      {"в 9 утра",                  timed({2025, 3, 26, 9, 0}),   timed({2025, 10, 26, 9, 0})},
      {"в 3 дня",                   timed({2025, 3, 26, 15, 0}),  timed({2025, 10, 26, 15, 0})},
      {"в 12 дня",                  timed({2025, 3, 26, 12, 0}),  timed({2025, 10, 26, 12, 0})},
      {"в 7 вечера",                timed({2025, 3, 26, 19, 0}),  timed({2025, 10, 26, 19, 0})},
      {"в 11 ночи",                 timed({2025, 3, 26, 23, 0}),  timed({2025, 10, 26, 23, 0})},
      {"в 2 ночи",                  timed({2025, 3, 26, 2, 0}),   timed({2025, 10, 26, 2, 0})},
      {"в 9:30 вечера",             timed({2025, 3, 26, 21, 30}), timed({2025, 10, 26, 21, 30})},
      {"в 15 часов",                timed({2025, 3, 26, 15, 0}),  timed({2025, 10, 26, 15, 0})},
      {"в 15",                      timed({2025, 3, 26, 15, 0}),  timed({2025, 10, 26, 15, 0})},
      {"к 18",                      timed({2025, 3, 26, 18, 0}),  timed({2025, 10, 26, 18, 0})},
      {"завтра в 9 утра",           timed({2025, 3, 27, 9, 0}),   timed({2025, 10, 27, 9, 0})},
      {"завтра вечером в 7",        timed({2025, 3, 27, 19, 0}),  timed({2025, 10, 27, 19, 0})},
      {"завтра утром в 8:30",       timed({2025, 3, 27, 8, 30}),  timed({2025, 10, 27, 8, 30})},
      {"через неделю вечером",      timed({2025, 4, 2, 19, 0}),   timed({2025, 11, 2, 19, 0})},
      {"25 декабря днём",           timed({2025, 12, 25, 13, 0}), timed({2025, 12, 25, 13, 0})},
      {"конец месяца вечером",      timed({2025, 3, 31, 19, 0}),  timed({2025, 10, 31, 19, 0})},
      {"на выходных утром",         timed({2025, 3, 29, 9, 0}),   timed({2025, 11, 1, 9, 0})},
      {"10.12 утром",               timed({2025, 12, 10, 9, 0}),  timed({2025, 12, 10, 9, 0})},
      {"до 2025-12-10 в 6 вечера",  timed({2025, 12, 10, 18, 0}), timed({2025, 12, 10, 18, 0})},
      // "через N дней" read everything after its unit word before; a time of day said there counts.
      {"через 3 дня вечером",       timed({2025, 3, 29, 19, 0}),  timed({2025, 10, 29, 19, 0})},
      {"через 1 день в 9 утра",     timed({2025, 3, 27, 9, 0}),   timed({2025, 10, 27, 9, 0})},
      // clang-format on
  });
}

TEST(DeadlinePhrases, AnyDayFormWithTheTimeSuffix) {
  expectTable({
      // clang-format off
      {"в пятницу 15:00",           timed({2025, 3, 28, 15, 0}),  timed({2025, 10, 31, 15, 0})},
      {"в пятницу в 15:00",         timed({2025, 3, 28, 15, 0}),  timed({2025, 10, 31, 15, 0})},
      {"Во Вторник До 9:05",        timed({2025, 4, 1, 9, 5}),    timed({2025, 10, 28, 9, 5})},
      {"в следующую среду к 18:00", timed({2025, 4, 2, 18, 0}),   timed({2025, 10, 29, 18, 0})},
      {"на следующей неделе 10:00", timed({2025, 3, 31, 10, 0}),  timed({2025, 10, 27, 10, 0})},
      {"через месяц 8:00",          timed({2025, 4, 26, 8, 0}),   timed({2025, 11, 26, 8, 0})},
      {"1 янв 0:00",                timed({2026, 1, 1, 0, 0}),    timed({2026, 1, 1, 0, 0})},
      // clang-format on
  });
}

TEST(DeadlinePhrases, RefusesWhatIsNotADeadline) {
  const ScopedTimeZone scoped("Europe/Moscow");
  const Instant now = moscowWall(kWednesday);
  const std::string_view refused[] = {
      "15",                      // an hour alone needs "в", "к", "до" or "на"
      "в пятницу 15",
      "3 дня",
      "в 12 ночи",               // midnight of which day?
      "в 13 утра",
      "в 5 вечера утром",
      "завтра вечером утром",
      "в 3 дня 15:00",
      "в пятницу 25:00",
      "в пятницу 9:5",
      "в пятницу 9 :30",
      "через 2 часа вечером",
      "завтра через 2 часа",
      "через недели",            // a count is needed for all but one
      "через часа",
      "через -2 недели",
      "через  неделю",           // as in "через 3 дня", one space between the words
      "через 2\u00a0часа",
      "через 2недели",
      "в15",
      "в следующую",
      "следующая пятница завтра",
      "пятница пятница",
      "31 февраля",
      "29 февраля",              // not in 2025; the next such day is not looked for, as with "29.02"
      "32 декабря",
      "25 декабря 202",
      "конец",
      "конец недели месяца",
      "на",
      "в эту",
      "через 99999999 лет",
      "через 1000000000 часов",
      "в пятницу, в пятницу, в пятницу, в пятницу",
  };
  expectRefused(refused, now);
}

TEST(DeadlinePhrases, FoldsCaseYoAndCombiningMarks) {
  const ScopedTimeZone scoped("Europe/Moscow");
  const Instant now = moscowWall(kWednesday);
  const std::optional<ParsedDeadline> expected = DeadlineParser::parse("завтра днем", now);
  ASSERT_TRUE(expected);
  // "днём" with a precomposed and a decomposed "ё", upper case, and "Ё".
  for (const std::string_view text : {"завтра днём", "завтра дне\u0308м", "ЗАВТРА ДНЁМ", "Завтра днЕм"}) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(DeadlineParser::parse(text, now), expected);
  }
}

TEST(DeadlinePhrases, KeepsTheDaylightSavingRules) {
  const ZonedDeadline cases[] = {
      // Berlin, 30 March 2025: 02:00 CET -> 03:00 CEST; 26 October 2025: 03:00 CEST -> 02:00 CET.
      {"Europe/Berlin", utc(2025, 3, 26, 9), "в воскресенье", utc(2025, 3, 29, 23), false},
      {"Europe/Berlin", utc(2025, 3, 26, 9), "в воскресенье в 2:30", utc(2025, 3, 30, 1, 0), true},  // to 03:00
      {"Europe/Berlin", utc(2025, 3, 26, 9), "в воскресенье в 2 ночи", utc(2025, 3, 30, 1, 0), true},
      {"Europe/Berlin", utc(2025, 3, 26, 9), "в это воскресенье утром", utc(2025, 3, 30, 7, 0), true},
      {"Europe/Berlin", utc(2025, 3, 29, 9), "через неделю", utc(2025, 4, 4, 22), false},  // midnight kept
      {"Europe/Berlin", utc(2025, 10, 22, 9), "в воскресенье в 2:30", utc(2025, 10, 26, 0, 30), true},  // first
      // Hours ahead are real hours: from 01:30 CEST, two hours on is 02:30 CET, the second 02:30.
      {"Europe/Berlin", utc(2025, 10, 25, 23, 30), "через 2 часа", utc(2025, 10, 26, 1, 30), true},
      // Before 1970 too, and in a zone whose offset had seconds (Monrovia, -00:44:30 until 1972).
      {"UTC", utc(1969, 12, 31, 23, 58, 58) + 500ms, "через 1 минуту", utc(1969, 12, 31, 23, 59), true},
      {"Africa/Monrovia", utc(1970, 6, 1, 10, 0, 0), "через час", utc(1970, 6, 1, 10, 59, 30), true},
      // Months keep the day where the month has it, else take its last.
      {"UTC", utc(2025, 1, 31, 12), "через месяц", utc(2025, 2, 28), false},
      {"UTC", utc(2028, 2, 10, 12), "конец месяца", utc(2028, 2, 29), false},
      // Two-digit years fall in the 100 years that start 80 years before now, as in "31.12.25".
      {"UTC", utc(1960, 6, 10), "3 марта 30", utc(1930, 3, 3), false},
      // The week starts on Monday wherever the zone is.
      {"America/New_York", utc(2025, 6, 15, 14), "на следующей неделе", utc(2025, 6, 16, 4), false},
  };
  expectDeadlines(cases);
}

// The length limit is what keeps the parser's cost linear: every later step sees at most
// kMaxLength characters, so a megabyte of anything costs one pass to trim and count.
TEST(DeadlinePhrases, RefusesOverLongTextsBeforeReadingThem) {
  const ScopedTimeZone scoped("Europe/Moscow");
  const Instant now = moscowWall(kWednesday);
  const std::optional<ParsedDeadline> inThreeDays = DeadlineParser::parse("через 3 дня", now);
  ASSERT_TRUE(inThreeDays);

  // Characters, not bytes, count: the tail is Cyrillic, two bytes a letter.
  std::string text = "через 3 дня,";  // 12 characters
  for (std::size_t n = 12; n < DeadlineParser::kMaxLength; ++n) text += "ж";
  EXPECT_EQ(DeadlineParser::parse(text, now), inThreeDays);
  EXPECT_EQ(DeadlineParser::parse(text + "ж", now), std::nullopt);

  // White space and line breaks around the text do not count.
  const std::string padding(1 << 20, ' ');
  EXPECT_EQ(DeadlineParser::parse(padding + "\n через 3 дня \n" + padding, now), inThreeDays);

  // At the limit every step still runs, and gives nothing rather than failing: long runs of digits
  // once made the regular-expression engine give up.
  for (const char* unit : {"7", "1:2.", "в ", "ж", "a\u0301"}) {
    std::string filled;
    while (filled.size() + std::string_view(unit).size() <= DeadlineParser::kMaxLength) filled += unit;  // bytes
    SCOPED_TRACE(unit);
    EXPECT_NO_THROW(DeadlineParser::parse(filled, now));
  }

  // A date the fixed formats read with any number of leading zeros, which made their cost grow
  // with the square of the zeros.
  EXPECT_TRUE(DeadlineParser::parse("2025-" + std::string(100, '0') + "12-10", now));
  EXPECT_EQ(DeadlineParser::parse("2025-" + std::string(1000, '0') + "12-10", now), std::nullopt);
}

}  // namespace
}  // namespace murvel
