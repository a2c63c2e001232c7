// The reminders' plan, schedule, ledger and words, on a pinned clock and time zone.
#include "desktop/reminders/ReminderLedger.h"
#include "desktop/reminders/ReminderPlan.h"
#include "desktop/reminders/ReminderSchedule.h"
#include "desktop/reminders/ReminderTexts.h"

#include "support/TempDir.h"
#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace murvel::desktop {
namespace {

using murvel::testing::ScopedTimeZone;
using murvel::testing::utc;
using std::chrono::hours;
using std::chrono::minutes;

TaskItem timed(const std::string& id, Instant deadline, bool done = false) {
  TaskItem task;
  task.id = id;
  task.title = "Задача " + id;
  task.isDone = done;
  task.deadline = deadline;
  task.deadlineHasTime = true;
  return task;
}

// A deadline without a time: the local midnight of its day, as the deadline parser stores it.
TaskItem dated(const std::string& id, Instant localMidnight) {
  // Starts from a timed task and clears the flag, so the two kinds differ in nothing else.
  TaskItem task = timed(id, localMidnight);
  task.deadlineHasTime = false;
  return task;
}

std::vector<std::string> keys(const std::vector<Reminder>& reminders) {
  std::vector<std::string> out;
  for (const auto& r : reminders) out.push_back(r.key());
  return out;
}

class RemindersTest : public ::testing::Test {
 protected:
  ScopedTimeZone moscow_{"Europe/Moscow"};  // UTC+3 all year
  // "завтра в 15:00" said on 17 December: 18 December 15:00 in Moscow.
  const Instant deadline_ = utc(2026, 12, 18, 12, 0);
};

TEST_F(RemindersTest, PlanHasABeforeAndADueReminderForTimedDeadlinesAndAMorningOneForDays) {
  // 21:00 UTC on December 19 less 24 hours is midnight of December 19 in Moscow. The done task and
  // the one without a deadline must appear in none of the plans below.
  const std::vector<TaskItem> tasks{timed("aaaa", deadline_), dated("bbbb", utc(2026, 12, 19, 21, 0) - hours(24)),
                                    timed("cccc", deadline_, /*done=*/true), TaskItem{.id = "dddd", .title = "Без срока"}};
  struct Case {
    ReminderSettings settings;
    std::vector<Reminder> expected;
  };
  // Default settings give 15 minutes of lead and 09:00 in the morning, which is 06:00 UTC. In the
  // second case no lead removes the reminder before, and 7 * 60 + 30 moves the morning to 07:30,
  // 04:30 UTC. The vectors are compared whole, so the order of the reminders counts as well.
  const Case cases[] = {
      {{}, {{"aaaa", ReminderKind::before, deadline_ - minutes(15), deadline_},
            {"aaaa", ReminderKind::due, deadline_, deadline_},
            {"bbbb", ReminderKind::morning, utc(2026, 12, 19, 6, 0), utc(2026, 12, 18, 21, 0)}}},
      {{.leadMinutes = std::nullopt, .morningMinute = 7 * 60 + 30},
       {{"aaaa", ReminderKind::due, deadline_, deadline_},
        {"bbbb", ReminderKind::morning, utc(2026, 12, 19, 4, 30), utc(2026, 12, 18, 21, 0)}}},
      {{.leadMinutes = 60},
       {{"aaaa", ReminderKind::before, deadline_ - hours(1), deadline_},
        {"aaaa", ReminderKind::due, deadline_, deadline_},
        {"bbbb", ReminderKind::morning, utc(2026, 12, 19, 6, 0), utc(2026, 12, 18, 21, 0)}}},
  };
  for (const Case& c : cases) EXPECT_EQ(planReminders(tasks, c.settings), c.expected);
}

TEST_F(RemindersTest, AMorningReminderFollowsTheLocalClockAcrossDaylightSavingChanges) {
  // Takes the place of the fixture's Moscow zone while this test runs.
  const ScopedTimeZone berlin("Europe/Berlin");
  struct Case {
    Instant localMidnight, morning;
  };
  // On the spring day 09:00 comes 8 hours after midnight (23:00 to 07:00 UTC), on the autumn day
  // 10 hours after (22:00 to 08:00 UTC). Adding a fixed nine hours to midnight would be an hour
  // off on both.
  const Case cases[] = {
      {utc(2026, 3, 28, 23, 0), utc(2026, 3, 29, 7, 0)},   // spring forward: 09:00 CEST
      {utc(2026, 10, 24, 22, 0), utc(2026, 10, 25, 8, 0)},  // fall back: 09:00 CET
      {utc(2026, 12, 17, 23, 0), utc(2026, 12, 18, 8, 0)},
  };
  for (const Case& c : cases) {
    const auto plan = planReminders({dated("aaaa", c.localMidnight)}, {});
    // Stops here when the plan is empty, before plan[0] would read past its end.
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].at, c.morning);
  }
}

TEST_F(RemindersTest, EachReminderFiresAtItsInstantOnlyOnceAndTheTimerWaitsForTheNext) {
  const auto plan = planReminders({timed("aaaa", deadline_)}, {});
  ReminderLedger ledger;
  struct Step {
    Instant now;
    std::vector<std::string> shown;
    std::optional<Instant> next;
  };
  const std::string before = plan[0].key(), due = plan[1].key();
  // The rows are one run of time on one ledger, so their order matters. At ten minutes before, the
  // first reminder is past its instant but already fired, and the wait is for the deadline; after
  // the deadline there is nothing to wake for.
  const Step steps[] = {
      {deadline_ - minutes(16), {}, deadline_ - minutes(15)},
      {deadline_ - minutes(15), {before}, deadline_},
      {deadline_ - minutes(10), {}, deadline_},
      {deadline_, {due}, std::nullopt},
      {deadline_ + minutes(1), {}, std::nullopt},
  };
  for (const Step& s : steps) {
    const ReminderStep step = nextStep(plan, ledger, s.now);
    EXPECT_EQ(keys(step.show), s.shown) << formatIso8601(s.now);
    EXPECT_EQ(step.nextWake, s.next) << formatIso8601(s.now);
    EXPECT_TRUE(step.overdueMissed.empty());
    // nextStep() leaves the ledger as it is; the caller marks what was settled. Without this the
    // same reminder would be shown again in the next row.
    for (const auto& key : step.settled) ledger.markFired(key);
  }
}

TEST_F(RemindersTest, TheLedgerSurvivesARestartAndANewDeadlineIsRemindedAfresh) {
  const murvel::testing::TempDir dir;
  // The "state" folder does not exist yet, so save() has to create it.
  const auto path = dir.path() / "state" / "reminders.json";
  std::vector<TaskItem> tasks{timed("aaaa", deadline_)};
  ReminderLedger ledger;
  for (const auto& key : nextStep(planReminders(tasks, {}), ledger, deadline_ - minutes(15)).settled)
    ledger.markFired(key);
  ledger.save(path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may read and write,
  // others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Restarted a minute later: the reminder before is not shown again.
  ReminderLedger restarted = ReminderLedger::load(path);
  EXPECT_EQ(restarted, ledger);
  EXPECT_TRUE(nextStep(planReminders(tasks, {}), restarted, deadline_ - minutes(14)).show.empty());

  // Moved an hour later: both reminders are armed again; the old entry is dropped.
  tasks[0].deadline = deadline_ + hours(1);
  // The ledger is cleared by comparing with the current tasks, so it must be given the list with
  // the new deadline.
  restarted.forgetGone(tasks);
  EXPECT_FALSE(restarted.fired(Reminder{"aaaa", ReminderKind::before, deadline_ - minutes(15), deadline_}.key()));
  // The deadline is now 13:00 UTC and this moment 12:45, exactly 15 minutes ahead, so the reminder
  // before is due again although its namesake for the old deadline had fired.
  const auto step = nextStep(planReminders(tasks, {}), restarted, deadline_ + minutes(45));
  ASSERT_EQ(step.show.size(), 1u);
  EXPECT_EQ(step.show[0].kind, ReminderKind::before);

  // Done with the same deadline, the task keeps what was shown (reopening it repeats nothing).
  tasks[0].isDone = true;
  restarted.markFired(step.settled.front());
  restarted.forgetGone(tasks);
  EXPECT_TRUE(restarted.fired(step.settled.front()));

  // A file that cannot be read is an empty ledger.
  std::ofstream(path) << "{not json";
  // The stream above is a temporary, closed at the end of its statement, so the broken text is on
  // disk by now.
  EXPECT_EQ(ReminderLedger::load(path), ReminderLedger{});
}

TEST_F(RemindersTest, ASnoozedReminderComesBackAnHourLater) {
  // Without a lead the plan holds the due reminder alone, which is plan[0] below.
  const auto plan = planReminders({timed("aaaa", deadline_)}, {.leadMinutes = std::nullopt});
  ReminderLedger ledger;
  ledger.markFired(plan[0].key());
  // A snooze arms a reminder that has already fired. Marking comes first, since markFired() would
  // end the snooze.
  ledger.snooze(plan[0].key(), deadline_ + hours(1));
  const ReminderStep waiting = nextStep(plan, ledger, deadline_ + minutes(59));
  EXPECT_TRUE(waiting.show.empty());
  EXPECT_EQ(waiting.nextWake, deadline_ + hours(1));
  // The end of the snooze counts as reached at its very instant, and the reminder comes back under
  // the same key.
  EXPECT_EQ(keys(nextStep(plan, ledger, deadline_ + hours(1)).show), keys(plan));
}

TEST_F(RemindersTest, KeysMarkedTogetherAreEachFiredOnceAndEndTheirSnooze) {
  const murvel::testing::TempDir dir;
  const auto path = dir.path() / "reminders.json";
  // Three tasks with two reminders each make plan[0] to plan[5]. The test needs six different keys
  // and does not care which reminder each one is.
  const auto plan = planReminders({timed("cccc", deadline_), timed("aaaa", deadline_), timed("bbbb", deadline_)}, {});
  ReminderLedger ledger;
  ledger.markFired(plan[5].key());
  ledger.snooze(plan[0].key(), deadline_ + hours(1));
  // One call with the awkward inputs together: a key given twice, one that has fired before and
  // one that is snoozed, in no order. The empty list after it must change nothing.
  ledger.markFired(std::vector<std::string>{plan[3].key(), plan[0].key(), plan[5].key(), plan[3].key()});
  ledger.markFired(std::vector<std::string>{});
  for (std::size_t i = 0; i < plan.size(); ++i)
    EXPECT_EQ(ledger.fired(plan[i].key()), i == 0 || i == 3 || i == 5) << plan[i].key();
  EXPECT_EQ(ledger.snoozedUntil(plan[0].key()), std::nullopt);
  // The other way round: snoozing a fired key makes it unfired again.
  ledger.snooze(plan[3].key(), deadline_ + hours(1));
  EXPECT_FALSE(ledger.fired(plan[3].key()));

  // Saved once each, and read back the same.
  ledger.save(path);
  std::ifstream saved(path);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  // 0 and 5 are the keys still fired; 3 was snoozed just above and is left out.
  for (const std::size_t i : {0, 5}) {
    // With its quotes a key cannot match as a part of a longer one. The first and the last find
    // being equal means it was saved once.
    const std::string quoted = "\"" + plan[i].key() + "\"";
    EXPECT_NE(text.find(quoted), std::string::npos) << text;
    EXPECT_EQ(text.find(quoted), text.rfind(quoted)) << text;
  }
  EXPECT_EQ(ReminderLedger::load(path), ledger);
}

TEST_F(RemindersTest, WhatCameDueWhileAwayIsOneSummaryOfTheOverdueTasks) {
  const Instant now = deadline_ + hours(3);
  const std::vector<TaskItem> overdue{timed("aaaa", deadline_), timed("bbbb", deadline_ + hours(1)),
                                      dated("cccc", utc(2026, 12, 16, 21, 0))};
  const ReminderStep step = nextStep(planReminders(overdue, {}), {}, now);
  EXPECT_TRUE(step.show.empty());
  // Ordered by deadline, not as given: "cccc" was due on December 17, a day before the others.
  EXPECT_EQ(step.overdueMissed, (std::vector<std::string>{"cccc", "aaaa", "bbbb"}));
  // Reminders folded into the summary are settled too, though not shown one by one; otherwise the
  // next step would raise them again.
  EXPECT_EQ(step.settled.size(), 5u);  // two for each timed task, one for the day

  // One missed overdue task is shown as itself; a missed reminder of a deadline still ahead too.
  const std::vector<TaskItem> mixed{timed("aaaa", deadline_), timed("dddd", now + minutes(10))};
  // The reminder before for "dddd" was missed by five minutes, but its deadline is ten minutes
  // ahead, so it is not overdue. With "aaaa" as the one overdue task no summary is made, and its
  // due reminder is shown without the earlier one.
  const ReminderStep few = nextStep(planReminders(mixed, {}), {}, now);
  EXPECT_TRUE(few.overdueMissed.empty());
  ASSERT_EQ(few.show.size(), 2u);
  EXPECT_EQ(few.show[0].key(), (Reminder{"aaaa", ReminderKind::due, deadline_, deadline_}.key()));
  EXPECT_EQ(few.show[1].kind, ReminderKind::before);
}

TEST_F(RemindersTest, TheWordsFollowTheToolsFormsAndRussianPlurals) {
  const TaskRenderer renderer;
  const TaskItem task = timed("aaaa", deadline_);
  const TaskItem day = dated("bbbb", utc(2026, 12, 17, 21, 0));
  const auto expectBody = [&](const Reminder& reminder, const TaskItem& item, Instant now, const std::string& body) {
    const NotificationText text = reminderText(reminder, item, now, renderer);
    EXPECT_EQ(text.summary, item.title);
    EXPECT_EQ(text.body, body);
  };
  expectBody({"aaaa", ReminderKind::before, deadline_ - minutes(15), deadline_}, task, deadline_ - minutes(15),
             "Через 15 мин — срок 18 дек., 15:00");
  expectBody({"aaaa", ReminderKind::due, deadline_, deadline_}, task, deadline_, "Срок наступил — 18 дек., 15:00");
  // The same reminder as above, shown two hours late: the words depend on the moment of showing,
  // not on the kind alone.
  expectBody({"aaaa", ReminderKind::due, deadline_, deadline_}, task, deadline_ + hours(2),
             "Срок 18 дек., 15:00 — ПРОСРОЧЕНО");
  expectBody({"bbbb", ReminderKind::morning, utc(2026, 12, 18, 6, 0), *day.deadline}, day, utc(2026, 12, 18, 6, 0),
             "Срок сегодня — 18 дек.");

  // The last digit picks the form, except from 11 to 14, where the last two decide: 21 takes
  // "задача" like 1, but 11 does not, and 112 takes "задач" where 22 takes "задачи".
  const std::pair<std::size_t, const char*> counts[] = {{1, "1 задача"},   {2, "2 задачи"},   {5, "5 задач"},
                                                        {11, "11 задач"},  {21, "21 задача"}, {22, "22 задачи"},
                                                        {112, "112 задач"}, {101, "101 задача"}};
  for (const auto& [count, words] : counts) EXPECT_EQ(taskCount(count), words);

  // Seven tasks, two more than the list names: five lines and then "и ещё 2", while the heading
  // counts all seven.
  std::vector<TaskItem> many;
  for (const char* id : {"a", "b", "c", "d", "e", "f", "g"}) many.push_back(timed(id, deadline_));
  const NotificationText summary = missedSummary(many);
  EXPECT_EQ(summary.summary, "Просрочено: 7 задач");
  EXPECT_EQ(summary.body, "• Задача a\n• Задача b\n• Задача c\n• Задача d\n• Задача e\nи ещё 2");
}

}  // namespace
}  // namespace murvel::desktop
