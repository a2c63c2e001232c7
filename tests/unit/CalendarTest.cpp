// Local calendar arithmetic: daylight-saving days, wall times that are skipped or repeated, days
// the calendar lacks, and the local zone followed from call to call.
#include "core/text/Calendar.h"

#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <ostream>

namespace murvel::calendar {

void PrintTo(const LocalDateTime& w, std::ostream* os) {
  *os << w.year << '-' << w.month << '-' << w.day << ' ' << w.hour << ':' << w.minute << ':' << w.second;
}

namespace {

using testing::iso;
using testing::ScopedTimeZone;
using testing::utc;

// Berlin: clocks jump 02:00 -> 03:00 on 30 March 2025 (a 23-hour day) and fall back 03:00 -> 02:00
// on 26 October 2025 (a 25-hour day). CET is UTC+1, CEST UTC+2.
TEST(Calendar, DayArithmeticKeepsLocalMidnightAcrossDaylightSavingChanges) {
  const ScopedTimeZone zone("Europe/Berlin");
  // 00:00 local on 29, 30 and 31 March.
  const Instant march29 = utc(2025, 3, 28, 23), march30 = utc(2025, 3, 29, 23), march31 = utc(2025, 3, 30, 22);
  EXPECT_EQ(iso(addDays(march29, 1)), iso(march30));
  EXPECT_EQ(iso(addDays(march30, 1)), iso(march31));
  EXPECT_EQ(iso(addDays(march31, -2)), iso(march29));
  EXPECT_EQ(iso(addDays(utc(2025, 3, 29, 11), 1)), iso(utc(2025, 3, 30, 10)));  // 12:00 stays 12:00
  EXPECT_EQ(iso(startOfDay(utc(2025, 3, 30, 21, 59, 59))), iso(march30));
  EXPECT_EQ(iso(startOfDay(utc(2025, 10, 26, 22, 59))), iso(utc(2025, 10, 25, 22)));  // 23:59 CET on the 25-hour day
  EXPECT_EQ(iso(addDays(utc(2025, 10, 25, 22), 1)), iso(utc(2025, 10, 26, 23)));
}

TEST(Calendar, SkippedWallTimesMoveForwardAndRepeatedOnesTakeTheFirst) {
  {
    const ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(iso(makeInstant({2025, 3, 30, 2, 30})), iso(utc(2025, 3, 30, 1, 0)));     // 03:00 CEST
    EXPECT_EQ(iso(makeInstant({2025, 10, 26, 2, 30})), iso(utc(2025, 10, 26, 0, 30)));  // 02:30 CEST, not CET
    EXPECT_EQ(iso(makeInstant({2025, 10, 26, 3, 30})), iso(utc(2025, 10, 26, 2, 30)));  // CET
  }
  {
    // São Paulo skipped midnight: on 4 November 2018 the day began at 01:00 (UTC-2).
    const ScopedTimeZone zone("America/Sao_Paulo");
    EXPECT_EQ(iso(makeInstant({2018, 11, 4})), iso(utc(2018, 11, 4, 3)));
    EXPECT_EQ(iso(startOfDay(utc(2018, 11, 4, 15))), iso(utc(2018, 11, 4, 3)));
    EXPECT_EQ(iso(addDays(utc(2018, 11, 3, 3), 1)), iso(utc(2018, 11, 4, 3)));
  }
}

TEST(Calendar, RefusesFieldsOutsideTheCalendar) {
  const ScopedTimeZone zone("Europe/Berlin");
  const LocalDateTime refused[] = {
      {2025, 2, 29},  {2024, 2, 30},       {2025, 13, 1},       {2025, 0, 1},           {2025, 1, 0},     {2025, 1, 32},
      {2025, 257, 1}, {2025, 1, 1, 24, 0}, {2025, 1, 1, 0, 60}, {2025, 1, 1, 0, 0, 60}, {2025, 1, 1, -1}, {40000, 1, 1},
  };
  for (const LocalDateTime& wall : refused) {
    SCOPED_TRACE(std::to_string(wall.year) + "-" + std::to_string(wall.month) + "-" + std::to_string(wall.day) + " " +
                 std::to_string(wall.hour) + ":" + std::to_string(wall.minute) + ":" + std::to_string(wall.second));
    EXPECT_FALSE(makeInstant(wall).has_value());
  }
  EXPECT_EQ(iso(makeInstant({2024, 2, 29})), iso(utc(2024, 2, 28, 23)));
}

TEST(Calendar, ReadsAndBuildsWallTimesInTheLocalZone) {
  const ScopedTimeZone zone("Europe/Moscow");  // UTC+3 all year
  EXPECT_EQ(localTime(utc(2025, 6, 10, 21, 30, 15)), (LocalDateTime{2025, 6, 11, 0, 30, 15}));
  EXPECT_EQ(iso(makeInstant({2025, 6, 11, 0, 30, 15})), iso(utc(2025, 6, 10, 21, 30, 15)));
  EXPECT_TRUE(isSameDay(utc(2025, 6, 9, 21, 0), utc(2025, 6, 10, 20, 59, 59)));
  EXPECT_FALSE(isSameDay(utc(2025, 6, 10, 20, 59, 59), utc(2025, 6, 10, 21, 0)));
  EXPECT_EQ(iso(addYears(utc(2024, 2, 28, 21), 1)), iso(utc(2025, 2, 27, 21)));  // 29 Feb 2024 -> 28 Feb 2025
}

TEST(Calendar, CountsDaysBefore1582TheGregorianWay) {
  // The task file's ISO 8601 dates never switch to the Julian calendar; neither does this one.
  const ScopedTimeZone zone("UTC");
  EXPECT_EQ(iso(makeInstant({1500, 3, 1})), iso(utc(1500, 3, 1)));
  EXPECT_EQ(localTime(utc(1582, 10, 10)), (LocalDateTime{1582, 10, 10}));
}

TEST(Calendar, FollowsAChangeOfTheLocalZoneAtOnce) {
  const Instant noonUtc = utc(2025, 6, 10, 12);
  {
    const ScopedTimeZone zone("Asia/Tokyo");  // UTC+9
    EXPECT_EQ(iso(startOfDay(noonUtc)), iso(utc(2025, 6, 9, 15)));
  }
  const ScopedTimeZone zone("America/New_York");  // UTC-4 in June
  EXPECT_EQ(iso(startOfDay(noonUtc)), iso(utc(2025, 6, 10, 4)));
}

}  // namespace
}  // namespace murvel::calendar
