// The window's models against the task tools: for the same task file, the tabs and rows, read
// back through the models' roles and laid out as "list_tasks" lays out a listing, give exactly
// the text "list_tasks" gives.
#include "desktop/DesktopTesting.h"
#include "desktop/presentation/GroupTabsModel.h"
#include "desktop/presentation/TaskListModel.h"
#include "desktop/presentation/TaskStore.h"
#include "support/TempDir.h"
#include "support/TimeZones.h"
#include "support/ToolSession.h"
#include "tools/local/LocalHandlers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace murvel::testing {
namespace {

using namespace std::chrono_literals;
using desktop::GroupTabsModel;
using desktop::TaskListModel;

// An invalid QVariant turns into an empty string here, so a caller that must tell a missing value
// from an empty one checks isValid() first, as the deadline check below does.
std::string utf8(const QVariant& value) { return value.toString().toStdString(); }

// The listing the models show, in the layout of "list_tasks" with status "all".
std::string listingOfModels(const desktop::SnapshotPtr& snapshot) {
  GroupTabsModel tabs;
  tabs.show(snapshot);
  // One task model serves all the tabs in turn, so each show() must fully replace the rows of the
  // tab before; rows left over would appear in the wrong group's text.
  TaskListModel tasks(nullptr);
  std::string text;
  for (int tab = 0; tab < tabs.rowCount(); ++tab) {
    const QModelIndex group = tabs.index(tab);
    tasks.show(snapshot, tabs.id(tab));
    // Rows are sorted into two lists before anything is written, because the group's heading
    // carries both counts and stands above the rows. Within each list the model's order is kept,
    // so a wrong order shows up as a different text.
    std::vector<std::string> open, finished;
    for (int row = 0; row < tasks.rowCount(); ++row) {
      const QModelIndex index = tasks.index(row);
      const std::string line = utf8(index.data(TaskListModel::LineRole));
      const QVariant deadline = index.data(TaskListModel::DeadlineTextRole);
      // The label the row shows is the one in its line.
      const std::size_t at = line.find(deadline.isValid() ? "  ⏰ " + utf8(deadline) : std::string("⏰"));
      // Comparing the two booleans checks both directions: a row with a deadline must carry its
      // label after two spaces and the clock sign, and a row without one must have no clock sign
      // at all.
      EXPECT_EQ(at != std::string::npos, deadline.isValid()) << line;
      // The role and the word in the line must agree. A test task whose line held this word for
      // another reason, such as its title, would fail here.
      EXPECT_EQ(index.data(TaskListModel::OverdueRole).toBool(), line.find("ПРОСРОЧЕНО") != std::string::npos);
      (index.data(TaskListModel::DoneRole).toBool() ? finished : open).push_back(line);
    }
    EXPECT_EQ(group.data(GroupTabsModel::OpenCountRole).toULongLong(), open.size());
    // The blank line goes between groups, so the first group gets none and the text has no leading
    // or trailing newline to upset the exact comparison.
    if (!text.empty()) text += "\n\n";
    text += "## " + utf8(group.data(GroupTabsModel::TitleRole)) + " (" + utf8(group.data(GroupTabsModel::IdRole)) +
            "): открыто " + std::to_string(open.size()) + ", выполнено " + std::to_string(finished.size());
    // With nothing open, the notice stands in place of the rows and the loop below adds nothing.
    // Otherwise the newline ends the heading, and the loop puts further newlines between rows, not
    // after the last.
    text += open.empty() ? "\nОткрытых задач нет." : "\n";
    for (std::size_t i = 0; i < open.size(); ++i) text += (i ? "\n" : "") + open[i];
    if (!finished.empty()) text += "\nВыполнено:\n";
    for (std::size_t i = 0; i < finished.size(); ++i) text += (i ? "\n" : "") + finished[i];
  }
  return text;
}

// Builds a task titled "Задача" plus its id, so that a test can find a row by id through its
// title. hasTime counts for nothing without a deadline, and a finished task is completed one hour
// after its creation.
TaskItem task(std::string id, std::string list, Instant created, std::optional<Instant> deadline = {},
              bool hasTime = false, bool done = false) {
  // The id is moved away here, which is why the next line takes it from the item and not from the
  // parameter.
  TaskItem item = makeTask(std::move(id), "Задача", TaskList(std::move(list)), created);
  item.title += " " + item.id;
  item.deadline = deadline;
  if (deadline) item.deadlineHasTime = hasTime;
  item.isDone = done;
  if (done) item.completedAt = created + 1h;
  return item;
}

// June 10, 2025, 14:00 in Moscow: every due state around it, notes, finished tasks.
std::vector<TaskItem> everyDueState() {
  const Instant c = moscow(2025, 6, 1, 9);
  // Read against 14:00 on June 10: ov1a is an hour late, ov2b was due the day before, so3c has an
  // hour and a half left. nn9j was created a minute after nnak but stands before it, so file order
  // and creation order differ.
  std::vector<TaskItem> tasks = {
      task("ov1a", "work", c, moscow(2025, 6, 10, 13), true),       task("ov2b", "work", c, moscow(2025, 6, 9), false),
      task("so3c", "work", c, moscow(2025, 6, 10, 15, 30), true),   task("td4d", "work", c, moscow(2025, 6, 10), false),
      task("td5e", "personal", c, moscow(2025, 6, 10, 21), true),   task("tm6f", "personal", c, moscow(2025, 6, 11), false),
      task("tm7g", "work", c, moscow(2025, 6, 11, 8, 5), true),     task("lt8h", "personal", c, moscow(2025, 7, 1), false),
      task("nn9j", "work", c + 1min),                                task("nnak", "work", c),
      task("dnbm", "work", c, moscow(2025, 6, 9, 12), true, true),   task("dncn", "personal", c, {}, false, true),
  };
  // Index 8 is nn9j. Tests also change tasks 0 and 5 by position and look for "вторая" in these
  // notes, so a new task belongs at the end of the list.
  tasks[8].notes = "Первая строка\nвторая";
  // Created as an open task and marked finished afterwards, since passing done to task() would
  // also set the completion time that this one must lack.
  tasks.push_back(task("dndp", "personal", c));
  tasks.back().isDone = true;  // finished without a completion time: listed last
  return tasks;
}

// Around the spring change in Berlin (March 30, 2025: 02:00 becomes 03:00).
std::vector<TaskItem> daylightSavingDays() {
  const Instant c = utc(2025, 3, 20);
  // In Berlin, 23:00 UTC on March 29 is midnight of March 30 (UTC+1), while 22:00 UTC on March 30
  // is already midnight of March 31 (UTC+2): that local day has 23 hours. The October deadline,
  // 00:30 UTC, is 02:30 summer time, half an hour before the clocks go back.
  return {task("ds1a", "work", c, utc(2025, 3, 29, 23), false),  // the day of the change, as stored
          task("ds2b", "work", c, utc(2025, 3, 30, 1, 30), true),  // 03:30 summer time
          task("ds3c", "work", c, utc(2025, 3, 30, 22), false),  // the next day
          task("ds4d", "personal", c, utc(2025, 10, 26, 0, 30), true)};
}

std::vector<TaskItem> thousandTasks() {
  std::vector<TaskItem> tasks;
  const Instant c = moscow(2025, 5, 1);
  for (int i = 0; i < 1000; ++i) {
    // The three digits of the number become three letters, which keeps the ids distinct: 457 gives
    // "kefh". A fourth digit would not fit, so the count must stay at 1000 or below.
    const std::string id = "k" + std::string(1, "abcdefghjk"[i / 100]) + std::string(1, "abcdefghjk"[i / 10 % 10]) +
                           std::string(1, "abcdefghjk"[i % 10]);
    std::optional<Instant> deadline;
    // Every fourth task has no deadline; the others fall 0 to 96 hours after midnight of June 8,
    // on both sides of the pinned 14:00 on June 10, which is hour 62.
    if (i % 4 != 0) deadline = moscow(2025, 6, 8) + std::chrono::hours(i % 97);
    // Creation times repeat every 50 tasks, so some tasks tie completely: 4 and 104 are both open
    // in "work", without a deadline and created in the same minute. Both sides must break such
    // ties alike. Every ninth task is done, and as nine is a multiple of three, all of those land
    // in "personal".
    tasks.push_back(task(id, i % 3 ? "work" : "personal", c + std::chrono::minutes(i % 50), deadline, i % 2, i % 9 == 0));
  }
  return tasks;
}

// One task file and the moment and zone it is looked at in. prepare() fills an empty folder before
// the store opens it; leaving it empty is the case of a missing file.
struct Case {
  const char* name;
  const char* zone;
  Instant now;
  std::function<void(const std::filesystem::path&)> prepare;
};

TaskFile withDefaultGroups(std::vector<TaskItem> tasks) {
  return {.tasks = std::move(tasks), .groups = std::vector<TaskGroup>{{"work", "Работа", "briefcase.fill"},
                                                                      {"personal", "Личное", "heart.fill"}}};
}

TEST(TaskModels, ShowWhatListTasksLists) {
  const Instant june10 = moscow(2025, 6, 10, 14);
  const std::vector<Case> cases = {
      // name                zone              now                     task file
      {"no file", "Europe/Moscow", june10, [](const auto&) {}},
      {"every due state", "Europe/Moscow", june10, [](const auto& d) { writeTaskFile(d, withDefaultGroups(everyDueState())); }},
      {"1000 tasks", "Europe/Moscow", june10, [](const auto& d) { writeTaskFile(d, withDefaultGroups(thousandTasks())); }},
      {"DST start day", "Europe/Berlin", utc(2025, 3, 30, 0, 30),
       [](const auto& d) { writeTaskFile(d, withDefaultGroups(daylightSavingDays())); }},
      {"DST end day", "Europe/Berlin", utc(2025, 10, 26, 0, 45),
       [](const auto& d) { writeTaskFile(d, withDefaultGroups(daylightSavingDays())); }},
      {"unknown groups", "Europe/Moscow", june10,
       [](const auto& d) {
         // The tasks are changed before they are moved into the file. ov1a and tm6f get group ids
         // that the stored groups do not contain.
         std::vector<TaskItem> tasks = everyDueState();
         tasks[0].list = TaskList("ghost");
         tasks[5].list = TaskList("g9999");
         TaskFile file = withDefaultGroups(std::move(tasks));
         // A stored group without tasks: both sides must agree on whether and how it is listed.
         file.groups->push_back({"gempt", "Пустая", "folder.fill"});
         writeTaskFile(d, file);
       }},
      {"no groups stored", "Europe/Moscow", june10, [](const auto& d) { writeTaskFile(d, {.tasks = everyDueState(), .groups = {}}); }},
      {"broken file", "Europe/Moscow", june10, [](const auto& d) { writeFile(d / "tasks.json", "{\"version\": 2, \"tasks\": [{"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the store and the tools exist, so that both work out days and labels in the
    // case's zone.
    const ScopedTimeZone zone(c.zone);
    const TempDir dir;
    c.prepare(dir.path());
    // The moment is copied into a clock that stands still, so a task cannot become overdue between
    // the two readings.
    const Clock clock = [now = c.now] { return now; };

    desktop::TaskStore store(dir.path(), clock);
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the EXPECT at the
    // end lets them go on.
    ASSERT_TRUE(settle(store));
    ASSERT_TRUE(store.snapshot());
    // The tools get a repository of their own on the same folder. The two sides share the file and
    // the clock, not a snapshot, so equal texts mean that each read the file the same way.
    TaskRepository repo(dir.path(), clock);
    LocalTools tools(repo);
    EXPECT_EQ(listingOfModels(store.snapshot()), listTasks(tools, {{"status", "all"}}).text);
  }
}

TEST(TaskModels, ShowARecoveredBrokenFileAsTheToolsDo) {
  const ScopedTimeZone zone(kZone);
  const TempDir dir;
  writeFile(dir / "tasks.json", "not json at all");
  const Clock clock = [] { return moscow(2025, 6, 10, 14); };
  desktop::TaskStore store(dir.path(), clock);
  // The first write meets a file that is not JSON. "завтра 15:00" is read against the pinned
  // clock, June 10, 14:00.
  store.addTask("После поломки", "завтра 15:00", "work");
  ASSERT_TRUE(settle(store));

  TaskRepository repo(dir.path(), clock);
  LocalTools tools(repo);
  EXPECT_EQ(listingOfModels(store.snapshot()), listTasks(tools, {{"status", "all"}}).text);
  // The unreadable text yields no tasks, so the new one stands alone in the fresh file.
  EXPECT_EQ(readTaskFile(dir.path()).tasks.size(), 1u);
  std::size_t corrupt = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    corrupt += entry.path().filename().string().starts_with("tasks.corrupt-");
  EXPECT_EQ(corrupt, 1u);  // moved aside, never overwritten
}

TEST(TaskModels, FilterKeepsTheOrderAndMatchesTitlesAndNotes) {
  const ScopedTimeZone zone(kZone);
  const TempDir dir;
  writeTaskFile(dir.path(), withDefaultGroups(everyDueState()));
  desktop::TaskStore store(dir.path(), [] { return moscow(2025, 6, 10, 14); });
  ASSERT_TRUE(settle(store));
  TaskListModel model(nullptr);
  model.show(store.snapshot(), "work");
  // The ids before any filter, kept as the expected result of the empty filter in the last case.
  std::vector<QString> all;
  for (int row = 0; row < model.rowCount(); ++row) all.push_back(model.index(row).data(TaskListModel::IdRole).toString());

  struct FilterCase {
    const char* text;
    std::vector<QString> ids;
  };
  // ov2b comes before ov1a because its deadline is a day earlier, although the file has them the
  // other way round. The empty filter follows one that matches nothing, so it also proves that
  // hidden rows come back in their old order.
  const std::vector<FilterCase> filters = {
      {"ЗАДАЧА OV", {"ov2b", "ov1a"}},  // any case, open order kept
      {"вторая", {"nn9j"}},             // in the notes
      {"dnbm", {"dnbm"}},               // finished rows too
      {"нет такого", {}},
      {"", all},
  };
  // The same model goes through all the cases, so each setFilter() must replace the filter before
  // it and not narrow its result.
  for (const FilterCase& f : filters) {
    SCOPED_TRACE(f.text);
    model.setFilter(QString::fromUtf8(f.text));
    std::vector<QString> shown;
    for (int row = 0; row < model.rowCount(); ++row) shown.push_back(model.index(row).data(TaskListModel::IdRole).toString());
    EXPECT_EQ(shown, f.ids);
  }
}

}  // namespace
}  // namespace murvel::testing
