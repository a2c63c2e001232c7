// Due states and due moments: the boundaries between the classes, and days on which the clocks
// change.
#include "core/model/DueState.h"

#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::iso;
using testing::moscow;
using testing::ScopedTimeZone;
using testing::utc;

// Each row carries its own now, so the outcome rests on no real clock. The zone is fixed because
// the classes follow local calendar days: 11 June 00:30 in Moscow is still 10 June, 21:30, in UTC,
// and would fall on another day there.
TEST(DueState, ClassifiesByDueMomentAndCalendarDay) {
  const ScopedTimeZone zone("Europe/Moscow");
  const Instant now = moscow(2025, 6, 10, 14, 0);
  const Instant june10 = moscow(2025, 6, 10), june11 = moscow(2025, 6, 11);
  struct Case {
    const char* what;
    bool isDone;
    std::optional<Instant> deadline;
    // An empty flag must act like false. The deadline 15:30 at 14:00 is soon with the flag set but
    // only today without it, since a deadline without a time is judged by its day.
    std::optional<bool> deadlineHasTime;
    Instant now;
    // Soon runs from now to 7200 s ahead, both ends included: at 14:00 that is 14:00 to 16:00, and
    // one millisecond more gives today. It also goes before the calendar day: at 23:00 a deadline
    // at 00:30 is 5400 s ahead and soon, while 01:30 is 9000 s ahead and stays tomorrow.
    DueState expected;
  } cases[] = {
      {"done, with a deadline", true, moscow(2025, 6, 9), false, now, DueState::none},
      {"no deadline", false, std::nullopt, std::nullopt, now, DueState::none},
      {"today, no time", false, june10, false, now, DueState::today},
      {"today, no time, at 23:59:59", false, june10, false, moscow(2025, 6, 10, 23, 59, 59), DueState::today},
      {"today, no time, a second later", false, june10, false, june11, DueState::overdue},
      {"yesterday, no time", false, moscow(2025, 6, 9), false, now, DueState::overdue},
      {"15:30, 5400 s ahead", false, moscow(2025, 6, 10, 15, 30), true, now, DueState::soon},
      {"16:00, 7200 s ahead", false, moscow(2025, 6, 10, 16, 0), true, now, DueState::soon},
      {"16:00:01", false, moscow(2025, 6, 10, 16, 0, 1), true, now, DueState::today},
      {"16:00 and 1 ms", false, moscow(2025, 6, 10, 16, 0) + 1ms, true, now, DueState::today},
      {"13:59", false, moscow(2025, 6, 10, 13, 59), true, now, DueState::overdue},
      {"14:00, exactly now", false, now, true, now, DueState::soon},
      {"tomorrow, no time", false, june11, false, now, DueState::tomorrow},
      {"tomorrow 09:00", false, moscow(2025, 6, 11, 9, 0), true, now, DueState::tomorrow},
      {"tomorrow 00:30, now 23:00", false, moscow(2025, 6, 11, 0, 30), true, moscow(2025, 6, 10, 23), DueState::soon},
      {"tomorrow 01:30, now 23:00", false, moscow(2025, 6, 11, 1, 30), true, moscow(2025, 6, 10, 23),
       DueState::tomorrow},
      {"in two days", false, moscow(2025, 6, 12), false, now, DueState::later},
      {"15:30 without the flag", false, moscow(2025, 6, 10, 15, 30), std::nullopt, now, DueState::today},
      {"tomorrow 00:30 without the flag, now 23:00", false, moscow(2025, 6, 11, 0, 30), std::nullopt,
       moscow(2025, 6, 10, 23), DueState::tomorrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dueState(c.isDone, c.deadline, hasDeadlineTime(c.deadlineHasTime), c.now), c.expected);
  }
}

TEST(DueState, DueMomentIsTheLastSecondOfTheDayEvenWhenTheClocksChange) {
  const ScopedTimeZone zone("Europe/Berlin");
  EXPECT_EQ(iso(dueMoment(std::nullopt, false)), "nothing");
  // With a time set, the moment comes back unchanged and no end of day is worked out.
  EXPECT_EQ(iso(dueMoment(utc(2025, 6, 10, 13, 5), true)), iso(utc(2025, 6, 10, 13, 5)));
  // 22:00 UTC on 9 June is midnight of 10 June in Berlin (UTC+2), so the day ends at 23:59:59
  // local time, which is 21:59:59 UTC.
  EXPECT_EQ(iso(dueMoment(utc(2025, 6, 9, 22), false)), iso(utc(2025, 6, 10, 21, 59, 59)));
  // A deadline without time that is not at midnight (another writer) is due at the end of its day.
  EXPECT_EQ(iso(dueMoment(utc(2025, 6, 10, 13, 5), false)), iso(utc(2025, 6, 10, 21, 59, 59)));
  // 30 March 2025 has 23 hours, 26 October 2025 has 25.
  EXPECT_EQ(iso(dueMoment(utc(2025, 3, 29, 23), false)), iso(utc(2025, 3, 30, 21, 59, 59)));
  // The day starts at UTC+2 and ends at UTC+1. Adding a fixed 86399 s to its start would give
  // 21:59:59 UTC, an hour too early; in March the same sum would land an hour late, on the next
  // day.
  EXPECT_EQ(iso(dueMoment(utc(2025, 10, 25, 22), false)), iso(utc(2025, 10, 26, 22, 59, 59)));
}

TEST(DueState, RawValuesAndOrder) {
  for (int raw = 0; raw <= 5; ++raw) {
    const std::optional<DueState> state = dueStateFromRawValue(raw);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(rawValue(*state), raw);
  }
  // The neighbours on both sides of the range 0 to 5 must be refused, not clamped to the nearest
  // state.
  EXPECT_FALSE(dueStateFromRawValue(6).has_value());
  EXPECT_FALSE(dueStateFromRawValue(-1).has_value());

  // Starts out of order, so that the result comes from the comparison of the states: the most
  // pressing first, none after everything that has a deadline.
  std::vector<DueState> states{DueState::none,     DueState::later, DueState::overdue,
                               DueState::tomorrow, DueState::soon,  DueState::today};
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<DueState>{DueState::overdue, DueState::soon, DueState::today, DueState::tomorrow,
                                           DueState::later, DueState::none}));
}

}  // namespace
}  // namespace murvel
