// Task lines, sections, JSON and the listing orders, in a fixed zone at a fixed moment.
#include "tools/local/TaskRenderer.h"

#include "core/model/TaskGroups.h"
#include "core/text/Calendar.h"
#include "core/text/Icu.h"
#include "core/text/JsonParse.h"
#include "core/text/RecordWriter.h"
#include "tools/local/LocalRecords.h"
#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::moscow;
using testing::ScopedTimeZone;
using testing::utc;

// The moment from which the tests count urgency: 14:00 in Moscow, which is 11:00 in UTC. Changing
// it moves the expected states of the deadlines below, such as "скоро" for 15:30 on the same day.
const Instant kNow = moscow(2025, 6, 10, 14, 0);

// Fixed times keep the expected lines constant: 1 June, 09:05 appears in the text of each task
// that doesn't override it.
TaskItem task(std::string id, TaskList list = TaskList::work) {
  return {.id = std::move(id),
          .title = "Задача",
          .list = std::move(list),
          .createdAt = moscow(2025, 6, 1, 9, 5),
          .updatedAt = moscow(2025, 6, 1, 9, 5)};
}
// Takes the item by value and returns the changed copy, so these helpers can be nested in one
// expression. An empty hasTime stands for a task whose flag was never set, which differs from
// false.
TaskItem withDeadline(TaskItem item, Instant deadline, std::optional<bool> hasTime) {
  item.deadline = deadline;
  item.deadlineHasTime = hasTime;
  return item;
}
// The completion time is optional because a task can be done without one, and both the line and
// the finished order have to cope with that.
TaskItem done(TaskItem item, std::optional<Instant> completedAt) {
  item.isDone = true;
  item.completedAt = completedAt;
  return item;
}
TaskItem created(TaskItem item, Instant at) {
  item.createdAt = at;
  return item;
}

// A record comes as a sequence of pieces, and a single piece need not be valid JSON, so they are
// put together before parsing.
std::string joined(const RecordText& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

// Comparing orders by id keeps the expected lists short and makes a failure show the order rather
// than whole tasks.
std::vector<std::string> ids(const std::vector<TaskItem>& items) {
  std::vector<std::string> out;
  for (const TaskItem& item : items) out.push_back(item.id);
  return out;
}

class TaskRendererTest : public ::testing::Test {
 protected:
  void TearDown() override { TaskGroups::setCurrent(TaskGroups::defaults()); }
  // The expected texts are Moscow wall-clock times; in the zone of the machine, 09:05 could print
  // as another hour or day.
  ScopedTimeZone zone{"Europe/Moscow"};
  TaskRenderer renderer;  // after the zone: the formatters take the local zone when they are made
};

TEST_F(TaskRendererTest, Line) {
  // The line break inside the notes matters: each line of the notes must get its own indent, not
  // only the first.
  TaskItem withNotes = task("n0te");
  withNotes.notes = "первая строка\nвторая";
  // Has a completion time but is open. The line must go by isDone and leave the time out.
  TaskItem leftover = task("left");
  leftover.completedAt = moscow(2025, 6, 9, 18, 0);
  // A deadline without a time lasts for the whole day: 10 June is stored as midnight, fourteen
  // hours before kNow, and still reads "сегодня", while 9 June is overdue. The deadline 15:30, an
  // hour and a half ahead, reads "скоро". A done task keeps its deadline in the line but without a
  // state.
  struct Case {
    const char* what;
    TaskItem item;
    std::string expected;
  } cases[] = {
      {"plain", task("k7mq"), "• [k7mq] Задача  (поставлена 1 июн., 09:05)"},
      {"done", done(task("k7mq"), moscow(2025, 6, 9, 18, 30)),
       "• [k7mq] Задача  (поставлена 1 июн., 09:05, закрыта 9 июн., 18:30)"},
      {"done without a completion time", done(task("k7mq"), std::nullopt),
       "• [k7mq] Задача  (поставлена 1 июн., 09:05)"},
      {"open with a leftover completion time", leftover, "• [left] Задача  (поставлена 1 июн., 09:05)"},
      {"overdue day", withDeadline(task("a"), moscow(2025, 6, 9), false),
       "• [a] Задача  (поставлена 1 июн., 09:05)  ⏰ срок 9 июн. — ПРОСРОЧЕНО"},
      {"soon", withDeadline(task("a"), moscow(2025, 6, 10, 15, 30), true),
       "• [a] Задача  (поставлена 1 июн., 09:05)  ⏰ срок 10 июн., 15:30 — скоро"},
      {"today, day only", withDeadline(task("a"), moscow(2025, 6, 10), false),
       "• [a] Задача  (поставлена 1 июн., 09:05)  ⏰ срок 10 июн. — сегодня"},
      {"tomorrow with a time", withDeadline(task("a"), moscow(2025, 6, 11, 15, 0), true),
       "• [a] Задача  (поставлена 1 июн., 09:05)  ⏰ срок 11 июн., 15:00 — завтра"},
      {"later", withDeadline(task("a"), moscow(2025, 9, 1), false),
       "• [a] Задача  (поставлена 1 июн., 09:05)  ⏰ срок 1 сент."},
      {"a time without the flag shows the day only", withDeadline(task("a"), moscow(2025, 6, 12, 15, 0), std::nullopt),
       "• [a] Задача  (поставлена 1 июн., 09:05)  ⏰ срок 12 июн."},
      {"done with a past deadline", withDeadline(done(task("a"), kNow), moscow(2025, 6, 9), false),
       "• [a] Задача  (поставлена 1 июн., 09:05, закрыта 10 июн., 14:00)  ⏰ срок 9 июн."},
      {"notes", withNotes, "• [n0te] Задача  (поставлена 1 июн., 09:05)\n    первая строка\n    вторая"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(renderer.line(c.item, kNow), c.expected);
  }
}

TEST_F(TaskRendererTest, OpenOrderIsUrgencyThenDueMomentThenCreation) {
  // Listed out of order, so leaving the input untouched would fail. The two tasks created on 2
  // June tie in each key and show whether the sort is stable.
  const std::vector<TaskItem> items = {
      created(task("none-late"), moscow(2025, 6, 5)),
      withDeadline(task("later"), moscow(2025, 6, 20), false),
      created(task("none-early"), moscow(2025, 6, 2)),
      withDeadline(task("tomorrow"), moscow(2025, 6, 11), false),
      withDeadline(task("today-day"), moscow(2025, 6, 10), false),
      withDeadline(task("today-20h"), moscow(2025, 6, 10, 20, 0), true),
      withDeadline(task("soon"), moscow(2025, 6, 10, 15, 0), true),
      withDeadline(task("overdue-new"), moscow(2025, 6, 9), false),
      withDeadline(task("overdue-old"), moscow(2025, 6, 1), false),
      created(task("none-early-2"), moscow(2025, 6, 2)),  // same creation: stays after its twin
  };
  std::vector<TaskItem> sorted = items;
  sortOpenOrder(sorted, kNow);
  // "today-20h" comes before "today-day" although the latter is stored as midnight: a day-only
  // deadline falls due when its day is over, so 20:00 is earlier. Tasks without a deadline come
  // last and go by creation, 2 June before 5 June.
  EXPECT_EQ(ids(sorted), (std::vector<std::string>{"overdue-old", "overdue-new", "soon", "today-20h", "today-day",
                                                   "tomorrow", "later", "none-early", "none-early-2", "none-late"}));
  // Checks the comparison itself in both directions. A standard sort needs a strict weak order, so
  // of two tasks at most one may go first, and for equal ones neither does.
  EXPECT_TRUE(sortOpen(sorted[0], sorted[1], kNow));
  EXPECT_FALSE(sortOpen(sorted[1], sorted[0], kNow));
  EXPECT_FALSE(sortOpen(sorted[7], sorted[8], kNow));  // equal: neither goes first
}

TEST_F(TaskRendererTest, FinishedOrderIsLatestCompletionFirstAndThoseWithoutLast) {
  // The two tasks without a completion time lie apart, between dated ones, so the test shows both
  // that they go last and that they keep their relative order.
  std::vector<TaskItem> items = {done(task("none-1"), std::nullopt), done(task("june-5"), moscow(2025, 6, 5)),
                                 done(task("none-2"), std::nullopt), done(task("june-9"), moscow(2025, 6, 9)),
                                 done(task("june-7"), moscow(2025, 6, 7))};
  sortFinishedOrder(items);
  EXPECT_EQ(ids(items), (std::vector<std::string>{"june-9", "june-7", "june-5", "none-1", "none-2"}));
}

// Finished tasks all share the class `none`, some with a due moment and some without. Deciding a
// pair without a due moment on either side by creation time alone would be no consistent order
// (a before c by deadline, c before b and b before a by creation), and the result would depend
// on the order of the file.
TEST_F(TaskRendererTest, ExportOrderIsOpenFirstAndTheSameForAnyFileOrder) {
  // By creation the finished tasks run c, b, a; by deadline a (1 June) comes before c (2 June),
  // and b has none. The expected order puts those with a due moment first, by that moment, and b
  // after them. The open task comes before them although it was created last.
  std::vector<TaskItem> items = {
      withDeadline(done(created(task("a"), moscow(2025, 6, 3)), kNow), moscow(2025, 6, 1), false),
      done(created(task("b"), moscow(2025, 6, 2)), kNow),
      withDeadline(done(created(task("c"), moscow(2025, 6, 1)), kNow), moscow(2025, 6, 2), false),
      created(task("open"), moscow(2025, 6, 9)),
  };
  // next_permutation walks upwards and stops at the last arrangement, so it has to start from the
  // smallest one to reach all 24 orders of four distinct ids. The sort and the step must use the
  // same comparison.
  std::sort(items.begin(), items.end(), [](const TaskItem& x, const TaskItem& y) { return x.id < y.id; });
  // The body runs before the first step so that the starting arrangement is tested too.
  do {
    std::vector<TaskItem> sorted = items;
    sortExportOrder(sorted, kNow);
    EXPECT_EQ(ids(sorted), (std::vector<std::string>{"open", "a", "c", "b"}))
        << "file order " << ::testing::PrintToString(ids(items));
  } while (std::next_permutation(items.begin(), items.end(),
                                 [](const TaskItem& x, const TaskItem& y) { return x.id < y.id; }));
}

TEST_F(TaskRendererTest, RenderSectionsByStatus) {
  TaskGroups::setCurrent({{"work", "Работа", "briefcase.fill"}, {"g2345", "Учёба", "book.fill"}});
  TaskItem first = created(task("open"), moscow(2025, 6, 2));
  first.title = "Открытая";
  TaskItem finished = done(task("done"), moscow(2025, 6, 9, 18, 30));
  finished.title = "Сделанная";
  // The finished task stands before the open one, so the sections can't come from file order.
  // "elsewhere" belongs to a list that isn't asked for and must be neither printed nor counted.
  const std::vector<TaskItem> items = {finished, first, task("elsewhere", TaskList("gone"))};
  const std::vector<TaskList> lists = {TaskList::work, TaskList("g2345")};

  // The header gives both counts whatever the status, so asking for "open" still says that one
  // task is done.
  const std::string header = "## Работа (work): открыто 1, выполнено 1";
  const std::string openLine = "• [open] Открытая  (поставлена 2 июн., 00:00)";
  const std::string doneLine = "• [done] Сделанная  (поставлена 1 июн., 09:05, закрыта 9 июн., 18:30)";
  // A list without tasks keeps its header. The line saying that there are no open tasks follows
  // for "open" and "all", but not for "done", where open tasks weren't asked for.
  const std::string empty = "## Учёба (g2345): открыто 0, выполнено 0";
  struct Case {
    const char* status;
    std::string expected;
  } cases[] = {
      {"open", header + "\n" + openLine + "\n\n" + empty + "\nОткрытых задач нет."},
      {"done", header + "\nВыполнено:\n" + doneLine + "\n\n" + empty},
      {"all", header + "\n" + openLine + "\nВыполнено:\n" + doneLine + "\n\n" + empty + "\nОткрытых задач нет."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(renderer.render(items, lists, c.status, kNow), c.expected);
  }
  // Without lists there is no section at all, even though there are tasks.
  EXPECT_EQ(renderer.render(items, {}, "all", kNow), "");
  // "gone" is not in the registry, so its id stands in for the title and appears twice in the
  // header.
  EXPECT_EQ(renderer.render(items, {TaskList("gone")}, "open", kNow),
            "## gone (gone): открыто 1, выполнено 0\n• [elsewhere] Задача  (поставлена 1 июн., 09:05)");
}

// The listing's text and its record are made in one pass: the text must read as the renderer
// alone prints it, and the record must hold each shown task as records::task writes it, in the
// order of the text, with the same urgency.
TEST_F(TaskRendererTest, ListingTextAndRecordInOnePass) {
  TaskGroups::setCurrent({{"work", "Работа", "briefcase.fill"}, {"g2345", "Учёба", "book.fill"}});
  TaskItem noted = withDeadline(task("note"), moscow(2025, 6, 11), false);
  noted.notes = "первая строка\nвторая";
  const std::vector<TaskItem> items = {
      done(withDeadline(task("late"), moscow(2025, 6, 9), true), moscow(2025, 6, 9, 18, 30)),
      withDeadline(task("over"), moscow(2025, 6, 9, 12, 0), true),
      withDeadline(task("soon"), moscow(2025, 6, 10, 15, 0), true),
      withDeadline(task("today", TaskList("g2345")), moscow(2025, 6, 10), false),
      noted,
      withDeadline(task("later", TaskList("g2345")), moscow(2025, 6, 20, 8, 0), true),
      done(task("past", TaskList("g2345")), std::nullopt),
      task("plain"),
  };
  // The last list has no group and no tasks. It must still give a section with zero counts in both
  // the text and the record.
  const std::vector<TaskList> lists = {TaskList::work, TaskList("g2345"), TaskList("empty")};
  for (const char* status : {"open", "done", "all"}) {
    SCOPED_TRACE(status);
    const std::vector<ListSection> sections = listSections(items, lists, status, kNow);
    // Starts with some text already in it, to show that the listing is appended and what was there
    // before is kept.
    std::string text = "до: ";
    // The same sections go to the record here and to the expected groups below, so both see one
    // choice and one order of tasks.
    const RecordText pieces = records::listTasks(status, sections, kNow, renderer, text).finish();
    EXPECT_EQ(text, "до: " + renderer.render(items, lists, status, kNow));

    json::array groups;
    for (const ListSection& section : sections) {
      json::array tasks;
      // Open tasks first, then finished ones: the record has to follow the order of the printed
      // text.
      for (const auto* part : {&section.open, &section.finished}) {
        for (const TaskItem& item : *part) {
          // A new writer for each task, because finish() is called on an rvalue and uses the
          // writer up.
          RecordWriter one;
          records::task(one, item, section.list.title(), kNow);
          tasks.push_back(json::parse(joined(std::move(one).finish())));
        }
      }
      // The counts come from the section's own fields, not from the length of `tasks`: a listing
      // by status shows part of the tasks but still states both totals.
      groups.push_back(json::object{{"id", section.list.rawValue},
                                    {"title", section.list.title()},
                                    {"open", static_cast<std::int64_t>(section.openCount)},
                                    {"done", static_cast<std::int64_t>(section.finishedCount)},
                                    {"tasks", std::move(tasks)}});
    }
    // Compared as parsed values rather than as text, so the way the writer splits its pieces has
    // no effect on the result.
    EXPECT_EQ(json::parse(joined(pieces)), (json::object{{"status", status}, {"groups", std::move(groups)}}));
  }
}

TEST_F(TaskRendererTest, Json) {
  // Compares the whole object, so it also proves what is missing: an open task without a deadline
  // has no completedAt, deadline, deadlineHasTime or overdue. Instants are written in UTC, so
  // 09:05 in Moscow becomes 06:05.
  EXPECT_EQ(TaskRenderer::json(task("k7mq"), kNow), (json::object{{"id", "k7mq"},
                                                                  {"title", "Задача"},
                                                                  {"notes", ""},
                                                                  {"list", "work"},
                                                                  {"done", false},
                                                                  {"createdAt", "2025-06-01T06:05:00Z"}}));

  // A flag that was never set comes out as false rather than being left out, and noon in Moscow
  // comes out as 09:00 in UTC.
  const json::object overdue =
      TaskRenderer::json(withDeadline(task("a"), moscow(2025, 6, 9, 12, 0), std::nullopt), kNow);
  EXPECT_EQ(overdue.at("deadline"), "2025-06-09T09:00:00Z");
  EXPECT_EQ(overdue.at("deadlineHasTime"), false);
  EXPECT_EQ(overdue.at("overdue"), true);

  const json::object full = TaskRenderer::json(withDeadline(done(task("b"), kNow), moscow(2025, 6, 9), true), kNow);
  // The six fields of a plain task plus completedAt, deadline, deadlineHasTime and overdue. A new
  // field in the JSON will fail here until the number is changed.
  EXPECT_EQ(full.size(), 10u);
  EXPECT_EQ(full.at("done"), true);
  EXPECT_EQ(full.at("completedAt"), "2025-06-10T11:00:00Z");
  EXPECT_EQ(full.at("deadlineHasTime"), true);
  EXPECT_EQ(full.at("overdue"), false) << "a finished task is never overdue";
}

// The renderer prints the day with ICU and the time of day by hand; both must read exactly as
// ICU's formatter prints the whole pattern, across daylight-saving changes, zones whose offsets
// are not whole hours and the seconds-precise offsets of the nineteenth century.
TEST(TaskRendererDates, ReadAsTheFormatterPrintsThem) {
  // ICU's formatter on the renderer's calendar, for the local zone of the moment.
  const auto icuFormatter = [](const char* pattern) {
    // ICU calls read the status as well as write it and do nothing if it already holds an error,
    // so it must start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                               icu::Locale("ru", "RU"), status);
    text::checkIcu(status, "formatter");
    // ICU's default zone is read at this point, so the formatter has to be made after the
    // ScopedTimeZone of the pass.
    const std::unique_ptr<icu::TimeZone> local(icu::TimeZone::createDefault());
    // The formatter takes ownership of the calendar, hence release(). ICU's own default would
    // switch to Julian dates before October 1582, and 1 January of year 1 would then print as 3
    // January.
    formatter->adoptCalendar(calendar::makeGregorianCalendar(*local).release());  // no Julian years
    return formatter;
  };
  const auto print = [](const icu::SimpleDateFormat& formatter, Instant instant) {
    // ICU appends to the string it is given, so each call needs a fresh one.
    icu::UnicodeString text;
    formatter.format(toUDate(instant), text);
    return text::fromIcu(text);
  };
  // Every 37 minutes and 13 seconds across a year of changes, then around 1880 and the ends.
  std::vector<Instant> instants;
  // The step is 2,233 seconds, which shares no factor with 3,600, so the times drift through the
  // minutes and seconds of the hour instead of repeating a few. It makes about 14,000 instants for
  // the year.
  for (Instant t = utc(2024, 1, 1); t < utc(2025, 1, 1); t += 37min + 13s) instants.push_back(t);
  for (Instant t = utc(1880, 1, 1); t < utc(1880, 1, 5); t += 7min + 1s) instants.push_back(t);
  // At the two ends the local date leaves the range of the UTC one: New York is still in the year
  // before year 1, and Moscow is already past the end of 9999.
  instants.push_back(utc(1, 1, 1, 0, 0, 1));
  instants.push_back(utc(9999, 12, 31, 23, 59, 59));
  // Lord Howe moves its clocks by half an hour and Kathmandu is 5:45 ahead of UTC, so shortcuts
  // that count in whole hours would fail here.
  for (const char* zoneId : {"Europe/Moscow", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                             "Asia/Kathmandu", "America/Sao_Paulo", "Africa/Monrovia"}) {
    SCOPED_TRACE(zoneId);
    // Lives until the end of the pass, so the renderer, both formatters and the printing all see
    // the same zone.
    const ScopedTimeZone zone(zoneId);
    const TaskRenderer renderer;
    // Made once for each zone and reused, since building an ICU formatter for each of the many
    // instants would be slow.
    const auto withTime = icuFormatter("d MMM, HH:mm"), dayOnly = icuFormatter("d MMM");
    for (const Instant t : instants) {
      // An ASSERT, so the first mismatch ends the test and names its instant; one wrong offset
      // could otherwise report thousands.
      ASSERT_EQ(renderer.day(t), print(*withTime, t)) << formatIso8601(t);
      ASSERT_EQ(renderer.deadlineDay(t), print(*dayOnly, t)) << formatIso8601(t);
    }
  }
}

}  // namespace
}  // namespace murvel
