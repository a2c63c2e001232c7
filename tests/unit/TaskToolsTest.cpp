// The task tools through the server's line handling, in this process, with the clock standing at
// Tuesday 10 June 2025, 14:00 Moscow time: the answers word for word, and what each call leaves
// in the task file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/model/TaskGroups.h"
#include "support/TempDir.h"
#include "support/TimeZones.h"
#include "unit/InProcessSession.h"

namespace murvel::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

// 14:00 in Moscow is 11:00 UTC, which is why a task completed in these tests is recorded with
// completedAt 2025-06-10T11:00:00Z. Expected words such as «завтра», «скоро» and «ПРОСРОЧЕНО» all
// depend on this instant, so moving it means reworking the texts below.
const Instant kNow = moscow(2025, 6, 10, 14, 0);

// Takes the task by value and returns the changed copy, so it can be wrapped around makeTask() or
// inside done(). With hasTime false the tests pass midnight of the day, and only the date is
// shown.
TaskItem due(TaskItem item, Instant deadline, bool hasTime) {
  item.deadline = deadline;
  item.deadlineHasTime = hasTime;
  return item;
}
// Sets the flag and the completion time together, since the listings print the time as «закрыта …»
// and the overview uses it to count what was done today.
TaskItem done(TaskItem item, Instant completedAt) {
  item.isDone = true;
  item.completedAt = completedAt;
  return item;
}

// The id exists only after the task has been added, so the expected text carries a placeholder
// until then. Only the first "{id}" is replaced (4 is its length), and a text without one comes
// back unchanged.
std::string replaceId(std::string text, const std::string& id) {
  const std::size_t at = text.find("{id}");
  return at == std::string::npos ? text : text.replace(at, 4, id);
}

// Each test gets its own directory and its own session. Tests act through server(), but prepare
// and check the task file directly, so a wrong answer and a wrong file show up separately.
class TaskToolsTest : public ::testing::Test {
 protected:
  // The session is built on the first call, so a test can store its tasks before it exists. Later
  // calls in the same test reach the same session.
  InProcessSession& server() {
    if (!server_) server_.emplace(dir.path(), kNow);
    return *server_;
  }
  // The default groups are written along with the tasks, which is what lets the expected texts
  // name «Работа» and «Личное».
  void store(std::vector<TaskItem> tasks) {
    writeTaskFile(dir.path(), {.tasks = std::move(tasks), .groups = TaskGroups::defaults()});
  }
  // Reads the file again on every use, so a copy taken before a tool call does not show what that
  // call changed.
  std::vector<TaskItem> stored() const { return readTaskFile(dir.path()).tasks; }

  // Declared before server_ because members are destroyed in reverse order: the session goes
  // first, then the directory it works in.
  TempDir dir;
  std::optional<InProcessSession> server_;
};

TEST_F(TaskToolsTest, AddTaskFilesTheTaskAndShowsItsLine) {
  struct Case {
    const char* what;
    object arguments;
    std::string expected;  // {id} stands for the new task's id
    std::string list, title, notes;
    std::optional<Instant> deadline;
    // Empty when there is no deadline at all, false for a day alone, true when an hour was given.
    std::optional<bool> hasTime;
  } cases[] = {
      {"group by title",
       {{"title", "Купить хлеб"}, {"list", "Личное"}},
       "Добавлено в «Личное»:\n• [{id}] Купить хлеб  (поставлена 10 июн., 14:00)",
       "personal",
       "Купить хлеб",
       "",
       std::nullopt,
       std::nullopt},
      {"trimmed, with notes and a deadline with a time",
       {{"title", "  Позвонить\n"}, {"list", "рабочие"}, {"notes", "  номер\nв почте "}, {"deadline", "завтра 15:00"}},
       "Добавлено в «Работа»:\n• [{id}] Позвонить  (поставлена 10 июн., 14:00)  ⏰ срок 11 июн., 15:00 — завтра\n"
       "    номер\n    в почте",
       "work",
       "Позвонить",
       "номер\nв почте",
       moscow(2025, 6, 11, 15, 0),
       true},
      {"a day later this year",
       {{"title", "Отпуск"}, {"list", "personal"}, {"deadline", "10.12"}},
       "Добавлено в «Личное»:\n• [{id}] Отпуск  (поставлена 10 июн., 14:00)  ⏰ срок 10 дек.",
       "personal",
       "Отпуск",
       "",
       moscow(2025, 12, 10),
       false},
      {"due within two hours",
       {{"title", "Созвон"}, {"list", "work"}, {"deadline", "в 15:30"}},
       "Добавлено в «Работа»:\n• [{id}] Созвон  (поставлена 10 июн., 14:00)  ⏰ срок 10 июн., 15:30 — скоро",
       "work",
       "Созвон",
       "",
       moscow(2025, 6, 10, 15, 30),
       true},
      {"«нет» sets no deadline",
       {{"title", "Без срока"}, {"list", "work"}, {"deadline", " НЕТ "}},
       "Добавлено в «Работа»:\n• [{id}] Без срока  (поставлена 10 июн., 14:00)",
       "work",
       "Без срока",
       "",
       std::nullopt,
       std::nullopt},
      {"a deadline that is not text counts as none",
       {{"title", "Число"}, {"list", "work"}, {"deadline", 5}, {"notes", false}},
       "Добавлено в «Работа»:\n• [{id}] Число  (поставлена 10 июн., 14:00)",
       "work",
       "Число",
       "",
       std::nullopt,
       std::nullopt},
  };
  // The rows share one session and one file, so the tasks pile up: after the third row the file
  // must hold three. A wrong count ends the test, because the rows that follow build on it.
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult result = server().call("add_task", c.arguments);
    const std::vector<TaskItem> tasks = stored();
    ASSERT_EQ(tasks.size(), ++count);
    // A new task is expected at the end of the file. Its id, first known here, completes the
    // expected text on the next line.
    const TaskItem& added = tasks.back();
    EXPECT_EQ(result, ok(replaceId(c.expected, added.id)));
    EXPECT_EQ(added.list.rawValue, c.list);
    EXPECT_EQ(added.title, c.title);
    EXPECT_EQ(added.notes, c.notes);
    // Both sides are optional, so a row without a deadline is checked by the same line: absent on
    // both sides compares equal.
    EXPECT_EQ(iso(added.deadline), iso(c.deadline));
    EXPECT_EQ(added.deadlineHasTime, c.hasTime);
    EXPECT_FALSE(added.isDone);
    EXPECT_EQ(iso(added.createdAt), iso(kNow));
  }
}

// The clock stands on Tuesday 10 June 2025, 14:00 Moscow time.
TEST_F(TaskToolsTest, AddTaskTakesDeadlinesAsPeopleSayThem) {
  // Counted from Tuesday the 10th, the coming Friday is the 13th and its evening means 19:00.
  // «Следующую среду» passes over the 11th, which is in the current week, and gives the 18th. Two
  // hours from 14:00 is 16:00, and exactly two hours ahead is still shown as «скоро».
  struct Case {
    const char* deadline;
    const char* shown;  // after "⏰ срок "
    Instant stored;
    bool hasTime;
  } cases[] = {
      {"в пятницу вечером", "13 июн., 19:00", moscow(2025, 6, 13, 19, 0), true},
      {"В следующую среду", "18 июн.", moscow(2025, 6, 18), false},
      {"через 2 часа", "10 июн., 16:00 — скоро", moscow(2025, 6, 10, 16, 0), true},
      {"25 декабря в 9:30", "25 дек., 09:30", moscow(2025, 12, 25, 9, 30), true},
      {"к концу месяца", "30 июн.", moscow(2025, 6, 30), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline);
    const ToolResult result =
        server().call("add_task", {{"title", "Отчёт"}, {"list", "work"}, {"deadline", c.deadline}});
    // Earlier rows leave their tasks in the file, so the one just added is the last.
    const TaskItem added = stored().back();
    EXPECT_EQ(result,
              ok("Добавлено в «Работа»:\n• [" + added.id + "] Отчёт  (поставлена 10 июн., 14:00)  ⏰ срок " + c.shown));
    EXPECT_EQ(iso(added.deadline), iso(c.stored));
    EXPECT_EQ(added.deadlineHasTime, c.hasTime);
  }

  // What no form reads, however long, is refused with the usual text quoting it, and nothing is added.
  for (const std::string& deadline : {std::string("в пятницу 15"), "завтра " + std::string(1 << 20, '7')}) {
    // A bare «15» after the day is not taken as an hour. The second input ends in 1,048,576
    // digits, and the error must quote all of it without cutting.
    EXPECT_EQ(server().call("add_task", {{"title", "Отчёт"}, {"list", "work"}, {"deadline", deadline}}),
              failed("Не понял срок «" + deadline + "». Примеры: «завтра», «2026-12-10 15:00», «10.12»."));
  }
  // Five rows were accepted above, so five tasks must remain; a sixth would mean that a refused
  // deadline still left a task behind.
  EXPECT_EQ(stored().size(), std::size(cases));
}

// Three calls change the same task in turn, each building on the state the last one left. They
// also name it in three ways: by its id, by part of its title in another letter case, and by its
// id in capitals and brackets.
TEST_F(TaskToolsTest, UpdateTaskChangesWhatItIsGivenAndKeepsTheRest) {
  TaskItem report =
      due(makeTask("k7mq", "Отчёт", TaskList::work, moscow(2025, 6, 1, 9, 5)), moscow(2025, 6, 20), false);
  report.notes = "черновик";
  store({report});

  // Only the title is given, and it is trimmed. The deadline and the notes must survive, the notes
  // shown on their own line with an indent of four spaces.
  EXPECT_EQ(server().call("update_task", {{"task", "k7mq"}, {"title", " Отчёт за май "}}),
            ok("Обновлено (Работа):\n• [k7mq] Отчёт за май  (поставлена 1 июн., 09:05)  ⏰ срок 20 июн.\n"
               "    черновик"));
  TaskItem now = stored().at(0);
  EXPECT_EQ(now.title, "Отчёт за май");
  EXPECT_EQ(iso(now.deadline), iso(moscow(2025, 6, 20)));
  EXPECT_EQ(now.deadlineHasTime, false);
  // The clock stands still, so the change is stamped with exactly kNow, while the answer keeps
  // showing the original creation time.
  EXPECT_EQ(iso(now.updatedAt), iso(kNow));

  // The lower-case word finds the task by its new title. An empty "notes" clears the notes, unlike
  // a missing one, which keeps them. The deadline goes from a day alone to a day with an hour, so
  // deadlineHasTime has to flip with it.
  EXPECT_EQ(server().call("update_task",
                          {{"task", "отчёт"}, {"deadline", "завтра 15:00"}, {"list", "Личное"}, {"notes", ""}}),
            ok("Обновлено (Личное):\n• [k7mq] Отчёт за май  (поставлена 1 июн., 09:05)  ⏰ срок 11 июн., 15:00 — "
               "завтра"));
  now = stored().at(0);
  EXPECT_EQ(now.list, TaskList::personal);
  EXPECT_EQ(now.notes, "");
  EXPECT_EQ(iso(now.deadline), iso(moscow(2025, 6, 11, 15, 0)));
  EXPECT_EQ(now.deadlineHasTime, true);

  // A dash removes the deadline. Both fields must become empty: deadlineHasTime has no meaning
  // without a deadline, so false would be wrong here.
  EXPECT_EQ(server().call("update_task", {{"task", "[K7MQ]"}, {"deadline", "-"}}),
            ok("Обновлено (Личное):\n• [k7mq] Отчёт за май  (поставлена 1 июн., 09:05)"));
  now = stored().at(0);
  EXPECT_EQ(now.deadline, std::nullopt);
  EXPECT_EQ(now.deadlineHasTime, std::nullopt);
}

TEST_F(TaskToolsTest, CompleteReopenAndDelete) {
  // Two titles begin with «Позвонить», one open and one done, so a search by that word depends on
  // the status. «Работа» starts with two open tasks, mama and open.
  store({makeTask("mama", "Позвонить маме", TaskList::work, moscow(2025, 6, 1, 9, 0)),
         done(makeTask("vrch", "Позвонить врачу", TaskList::work, moscow(2025, 6, 2, 9, 0)), moscow(2025, 6, 3, 12, 0)),
         makeTask("open", "Написать отчёт", TaskList::work, moscow(2025, 6, 3, 9, 0)),
         makeTask("xleb", "Купить хлеб", TaskList::personal, moscow(2025, 6, 4, 9, 0))});

  // Of the two calls, only one is open: that is the one meant.
  EXPECT_EQ(server().call("complete_task", {{"task", "позвонить"}}),
            ok("Готово ✓ [mama] Позвонить маме\nВ «Работа» осталось открытых: 1."));
  // Completing mama takes the open tasks of «Работа» from 2 to 1; reopening vrch below brings them
  // back to 2.
  EXPECT_TRUE(stored().at(0).isDone);
  EXPECT_EQ(iso(stored().at(0).completedAt), iso(kNow));

  // The id may be written with a leading hash sign. Reopening must also clear completedAt, or the
  // open task would keep a completion time.
  EXPECT_EQ(server().call("reopen_task", {{"task", "#vrch"}}),
            ok("Снова в работе: [vrch] Позвонить врачу\nВ «Работа» осталось открытых: 2."));
  EXPECT_FALSE(stored().at(1).isDone);
  EXPECT_EQ(stored().at(1).completedAt, std::nullopt);

  // Part of the title is enough here as well. The other three tasks keep their order, so "open"
  // moves up to the last place.
  EXPECT_EQ(server().call("delete_task", {{"task", "хлеб"}}), ok("Удалено: [xleb] Купить хлеб"));
  ASSERT_EQ(stored().size(), 3u);
  EXPECT_EQ(stored().back().id, "open");
}

// Adds a fixed set of tasks and the line expected for each of them. The strings repeat the titles,
// dates and deadlines stored in SetUp(), so a change on one side needs the same change on the
// other.
class TaskListingTest : public TaskToolsTest {
 protected:
  // Two overdue tasks in two groups, one due soon, one without a deadline, one finished yesterday
  // and one finished today; in a file order that is none of the orders shown.
  void SetUp() override {
    store({makeTask("wrk3", "Прочитать книгу", TaskList::work, moscow(2025, 6, 3)),
           due(makeTask("wrk1", "Сдать отчёт", TaskList::work, moscow(2025, 6, 1, 9, 0)), moscow(2025, 6, 9), false),
           done(makeTask("don1", "Старое", TaskList::work, moscow(2025, 5, 20)), moscow(2025, 6, 9, 18, 0)),
           due(makeTask("prs1", "Купить хлеб", TaskList::personal, moscow(2025, 6, 4, 8, 30)),
               moscow(2025, 6, 8, 12, 0), true),
           due(makeTask("wrk2", "Созвон", TaskList::work, moscow(2025, 6, 2, 10, 0)), moscow(2025, 6, 10, 15, 0), true),
           done(makeTask("don2", "Сделано сегодня", TaskList::personal, moscow(2025, 6, 5)),
                moscow(2025, 6, 10, 9, 15))});
  }
  // A deadline without a time lasts to the end of its day. The 9th has ended by the 10th, so the
  // task is overdue, and no hour is printed.
  const std::string wrk1 = "• [wrk1] Сдать отчёт  (поставлена 1 июн., 09:00)  ⏰ срок 9 июн. — ПРОСРОЧЕНО";
  // 15:00 is one hour after the fixed clock, inside the two hours that count as «скоро».
  const std::string wrk2 = "• [wrk2] Созвон  (поставлена 2 июн., 10:00)  ⏰ срок 10 июн., 15:00 — скоро";
  // The creation time was given as a date alone, which means midnight, and unlike a day-only
  // deadline it is printed with its hour.
  const std::string wrk3 = "• [wrk3] Прочитать книгу  (поставлена 3 июн., 00:00)";
  const std::string prs1 = "• [prs1] Купить хлеб  (поставлена 4 июн., 08:30)  ⏰ срок 8 июн., 12:00 — ПРОСРОЧЕНО";
  // Closed yesterday, so it counts among the finished tasks of its group but not in «Выполнено
  // сегодня»; don2, closed this morning, counts in both.
  const std::string don1 = "• [don1] Старое  (поставлена 20 мая, 00:00, закрыта 9 июн., 18:00)";
  const std::string don2 = "• [don2] Сделано сегодня  (поставлена 5 июн., 00:00, закрыта 10 июн., 09:15)";
};

// Nothing is stored beforehand. A missing file reads as no tasks with the default groups, so both
// groups still get a heading.
TEST_F(TaskToolsTest, OverviewOfAnEmptyList) {
  EXPECT_EQ(server().call("murvel_overview"), ok("Открытых задач: 0. Выполнено сегодня: 0.\n\n"
                                                 "## Работа (work): открыто 0, выполнено 0\nОткрытых задач нет.\n\n"
                                                 "## Личное (personal): открыто 0, выполнено 0\nОткрытых задач нет."));
}

TEST_F(TaskListingTest, Overview) {
  // The overdue section joins the groups and orders by deadline, so prs1 (8 June) comes before
  // wrk1 (9 June), each with its group's title in front. Both appear again under their own group.
  // Finished tasks appear only in the counts; the total of 4 is 3 open in «Работа» plus 1 in
  // «Личное».
  EXPECT_EQ(server().call("murvel_overview"), ok("Открытых задач: 4. Выполнено сегодня: 1.\n\n"
                                                 "🔥 Просрочено: 2\nЛичное: " +
                                                 prs1 + "\nРабота: " + wrk1 +
                                                 "\n\n"
                                                 "## Работа (work): открыто 3, выполнено 1\n" +
                                                 wrk1 + "\n" + wrk2 + "\n" + wrk3 +
                                                 "\n\n"
                                                 "## Личное (personal): открыто 1, выполнено 1\n" +
                                                 prs1));
}

TEST_F(TaskListingTest, ListTasksByGroupAndStatus) {
  // Without arguments the open tasks of every group are listed, and an empty "list" also means
  // every group. The heading counts ignore the status filter: asking for "done" still shows
  // «открыто 3». Within a group the nearest deadline comes first and tasks without one come last.
  // The status must match exactly, so "Open" is refused.
  struct Case {
    object arguments;
    ToolResult expected;
  } cases[] = {
      {{},
       ok("## Работа (work): открыто 3, выполнено 1\n" + wrk1 + "\n" + wrk2 + "\n" + wrk3 + "\n\n" +
          "## Личное (personal): открыто 1, выполнено 1\n" + prs1)},
      {{{"list", "Личное"}, {"status", "all"}},
       ok("## Личное (personal): открыто 1, выполнено 1\n" + prs1 + "\nВыполнено:\n" + don2)},
      {{{"status", "done"}, {"list", ""}},
       ok("## Работа (work): открыто 3, выполнено 1\nВыполнено:\n" + don1 + "\n\n" +
          "## Личное (personal): открыто 1, выполнено 1\nВыполнено:\n" + don2)},
      {{{"status", "Open"}}, failed("status: open, done или all")},
      {{{"status", "all"}, {"list", "Учёба"}},
       failed("Неизвестная группа «Учёба». Есть: work («Работа»), personal («Личное»). Новую можно создать через "
              "add_group.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(boost::json::serialize(c.arguments));
    EXPECT_EQ(server().call("list_tasks", c.arguments), c.expected);
  }
}

// The ids of the task lines of a text, in the order shown.
std::vector<std::string> idsShown(const std::string& text) {
  std::vector<std::string> ids;
  // The search goes by the bullet together with the bracket, so brackets elsewhere in a text are
  // not taken for ids. Starting again one byte further on cannot find the same bullet twice.
  for (std::size_t at = text.find("• ["); at != std::string::npos; at = text.find("• [", at + 1)) {
    const std::size_t open = text.find('[', at), close = text.find(']', open);
    // In "• [wrk1] …" the bullet takes three bytes, so the brackets stand at 4 and 9, and the four
    // bytes from position 5 are "wrk1".
    ids.push_back(text.substr(open + 1, close - open - 1));
  }
  return ids;
}
// A record without an "id" makes at() throw, so the test fails instead of comparing a shorter
// list.
std::vector<std::string> idsOf(const boost::json::array& tasks) {
  std::vector<std::string> ids;
  for (const auto& task : tasks) ids.emplace_back(task.at("id").as_string());
  return ids;
}

// Beside each text, a record of the same tasks in the same order, with the values the text is
// made from; an error has none.
TEST_F(TaskListingTest, DataToolsReturnTheShownTasksAsRecords) {
  // Unlike call(), this keeps the whole result object, so the text and the records of one and the
  // same answer can be compared.
  const object all = server().callResult("list_tasks", {{"status", "all"}});
  const std::string allText(all.at("content").at(0).at("text").as_string());
  const object& listing = all.at("structuredContent").as_object();
  EXPECT_EQ(listing.at("status"), "all");
  std::vector<std::string> listed;
  for (const auto& group : listing.at("groups").as_array()) {
    for (const std::string& id : idsOf(group.at("tasks").as_array())) listed.push_back(id);
    // Rebuilds the end of the heading from the record's numbers, for example "(work): открыто 3,
    // выполнено 1", and looks for it in the text, so the two cannot disagree.
    EXPECT_NE(allText.find("(" + std::string(group.at("id").as_string()) + "): открыто " +
                           std::to_string(group.at("open").as_int64()) + ", выполнено " +
                           std::to_string(group.at("done").as_int64())),
              std::string::npos);
  }
  EXPECT_EQ(listed, idsShown(allText));

  const boost::json::array& work = listing.at("groups").at(0).at("tasks").as_array();
  // The whole object is compared, so a missing or extra member fails too. Creation at 09:00 Moscow
  // time becomes 06:00 UTC. The day-only deadline stays a plain date: as an instant, Moscow
  // midnight would fall on 8 June in UTC.
  EXPECT_EQ(work.at(0), (object{{"id", "wrk1"},
                                {"title", "Сдать отчёт"},
                                {"notes", ""},
                                {"group", "work"},
                                {"groupTitle", "Работа"},
                                {"status", "open"},
                                {"createdAt", "2025-06-01T06:00:00Z"},
                                {"deadline", "2025-06-09"},
                                {"deadlineHasTime", false},
                                {"dueState", "overdue"}}));
  EXPECT_EQ(work.at(1).at("deadline"), "2025-06-10T12:00:00Z");
  EXPECT_EQ(work.at(1).at("dueState"), "soon");
  // For wrk3, which has no deadline, the member is left out altogether; it is not written as null.
  EXPECT_FALSE(work.at(2).as_object().contains("deadline"));
  // With status "all" the finished tasks follow the open ones, which puts don1 at index 3.
  EXPECT_EQ(work.at(3).at("status"), "done");
  EXPECT_EQ(work.at(3).at("completedAt"), "2025-06-09T15:00:00Z");

  const object overview = server().callResult("murvel_overview");
  const object& summary = overview.at("structuredContent").as_object();
  EXPECT_EQ(summary.at("open"), 4);
  EXPECT_EQ(summary.at("doneToday"), 1);
  // Ordered by deadline across groups, as in the text: 8 June, then 9 June.
  EXPECT_EQ(idsOf(summary.at("overdue").as_array()), (std::vector<std::string>{"prs1", "wrk1"}));
  EXPECT_EQ(summary.at("groups").as_array().size(), 2u);

  // From here to the end of the test this name hides the helper due().
  const object due = server().callResult("due_tasks", {{"days", 1}});
  EXPECT_EQ(idsOf(due.at("structuredContent").at("tasks").as_array()),
            idsShown(std::string(due.at("content").at(0).at("text").as_string())));
  EXPECT_EQ(due.at("structuredContent").at("days"), 1);

  const object groups = server().callResult("list_groups");
  EXPECT_EQ(
      groups.at("structuredContent"),
      (object{{"groups", boost::json::array{
                             object{{"id", "work"}, {"title", "Работа"}, {"symbol", "briefcase.fill"}, {"open", 3}},
                             object{{"id", "personal"}, {"title", "Личное"}, {"symbol", "heart.fill"}, {"open", 1}},
                         }}}));

  // With format "json" the text of the answer is itself JSON. It is parsed so that its tasks can
  // be compared with the structured ones by id and order.
  const object exported = server().callResult("export_tasks", {{"format", "json"}, {"include_done", false}});
  const boost::json::value fromText = boost::json::parse(exported.at("content").at(0).at("text").as_string());
  EXPECT_EQ(idsOf(exported.at("structuredContent").at("tasks").as_array()), idsOf(fromText.at("tasks").as_array()));

  // The calls that change the file come after the read-only checks: completing wrk2 takes the open
  // tasks of «Работа» from 3 to 2, which would upset the counts expected above.
  const object completed = server().callResult("complete_task", {{"task", "созвон"}});
  EXPECT_EQ(completed.at("structuredContent").at("task").at("status"), "done");
  EXPECT_EQ(completed.at("structuredContent").at("task").at("completedAt"), "2025-06-10T11:00:00Z");
  EXPECT_EQ(completed.at("structuredContent").at("openInGroup"), 2);
  EXPECT_NE(std::string(completed.at("content").at(0).at("text").as_string()).find("осталось открытых: 2."),
            std::string::npos);

  const object added = server().callResult("add_task", {{"title", "Новая"}, {"list", "work"}, {"deadline", "завтра"}});
  const object& task = added.at("structuredContent").at("task").as_object();
  // Requires exactly one task line in the text, carrying the id of the returned record.
  EXPECT_EQ(idsShown(std::string(added.at("content").at(0).at("text").as_string())),
            std::vector<std::string>{std::string(task.at("id").as_string())});
  EXPECT_EQ(task.at("deadline"), "2025-06-11");
  EXPECT_EQ(task.at("dueState"), "tomorrow");

  const object refused = server().callResult("complete_task", {{"task", "нет такой"}});
  EXPECT_EQ(refused.at("isError"), true);
  EXPECT_FALSE(refused.contains("structuredContent"));
}

TEST_F(TaskToolsTest, DueTasksBySectionsWithinTheHorizon) {
  // The file order is mixed on purpose of the sections and their sorting. Two tasks must never
  // show up: "none", which has no deadline, and "done", which is past its deadline but finished.
  store({makeTask("none", "Без срока", TaskList::work, moscow(2025, 6, 1)),
         due(makeTask("lat2", "Через неделю", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 6, 17), false),
         due(makeTask("tod1", "До вечера", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 6, 10), false),
         due(makeTask("ovr1", "Вчера", TaskList::personal, moscow(2025, 6, 1)), moscow(2025, 6, 9), false),
         done(due(makeTask("done", "Сделано", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 6, 9), false), kNow),
         due(makeTask("lat1", "Через шесть дней", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 6, 16), false),
         due(makeTask("tmr1", "Завтра утром", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 6, 11, 9, 0), true),
         due(makeTask("tod2", "В восемь", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 6, 10, 20, 0), true),
         due(makeTask("soon", "Через полтора часа", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 6, 10, 15, 30),
             true),
         due(makeTask("ovr2", "Давно", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 5, 1), false)});
  // All the tasks share one creation time, so this middle part is the same in every line.
  const std::string made = "  (поставлена 1 июн., 00:00)  ⏰ срок ";
  const std::string overdue = "## 🔥 Просрочено\nРабота: • [ovr2] Давно" + made + "1 мая — ПРОСРОЧЕНО\n" +
                              "Личное: • [ovr1] Вчера" + made + "9 июн. — ПРОСРОЧЕНО";
  // 15:30 is 90 minutes away, hence «Скоро». Under «Сегодня» the task due at 20:00 precedes the
  // one with only a date, which is due when the day ends.
  const std::string rest =
      "## ⏳ Скоро (до 2 часов)\nРабота: • [soon] Через полтора часа" + made + "10 июн., 15:30 — скоро\n\n" +
      "## 📅 Сегодня\nРабота: • [tod2] В восемь" + made + "10 июн., 20:00 — сегодня\n" + "Работа: • [tod1] До вечера" +
      made + "10 июн. — сегодня\n\n" + "## Завтра\nРабота: • [tmr1] Завтра утром" + made +
      "11 июн., 09:00 — завтра\n\n" + "## Позже\nРабота: • [lat1] Через шесть дней" + made + "16 июн.";
  // A deadline without a time is due at the end of its day: seven days ahead, 17 June is not yet in.
  EXPECT_EQ(server().call("due_tasks"), ok(overdue + "\n\n" + rest));
  // A number sent as text is not read as a number: the answer equals that of the default seven
  // days, without lat2.
  EXPECT_EQ(server().call("due_tasks", {{"days", "8"}}), ok(overdue + "\n\n" + rest));
  // Eight days from now is 18 June, 14:00. The end of 17 June lies before that, so lat2 joins
  // «Позже».
  EXPECT_EQ(server().call("due_tasks", {{"days", 8}}),
            ok(overdue + "\n\n" + rest + "\nРабота: • [lat2] Через неделю" + made + "17 июн."));
  // With zero days the horizon is the present moment, which leaves out even the task due at 15:30.
  // Overdue tasks are shown regardless.
  EXPECT_EQ(server().call("due_tasks", {{"days", 0}}), ok(overdue));
}

TEST_F(TaskToolsTest, DueTasksWithNothingDue) {
  // One task has no deadline and the other is due three weeks ahead, so neither falls within the
  // horizons asked for below.
  store({makeTask("none", "Без срока", TaskList::work, moscow(2025, 6, 1)),
         due(makeTask("late", "Потом", TaskList::work, moscow(2025, 6, 1)), moscow(2025, 7, 1), false)});
  EXPECT_EQ(server().call("due_tasks"), ok("Задач со сроком в ближайшие 7 дн. нет."));
  // A whole number sent as a floating-point value is accepted and printed without its fraction.
  EXPECT_EQ(server().call("due_tasks", {{"days", 3.0}}), ok("Задач со сроком в ближайшие 3 дн. нет."));
  // A negative count is not refused: it is repeated as given, and nothing is found.
  EXPECT_EQ(server().call("due_tasks", {{"days", -2}}), ok("Задач со сроком в ближайшие -2 дн. нет."));
  // Beyond what a calendar can count, the horizon is now.
  EXPECT_EQ(server().call("due_tasks", {{"days", 9'000'000'000'000}}),
            ok("Задач со сроком в ближайшие 9000000000000 дн. нет."));
}

}  // namespace
}  // namespace murvel::testing
