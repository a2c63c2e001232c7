// list_tasks from the parts kept between calls: the very bytes of the listing made afresh, over
// task files of every kind, and never a listing of records the file no longer holds.
#include "tools/local/ListingCache.h"

#include "core/model/TaskGroups.h"
#include "core/text/JsonWriters.h"
#include "mcp/Reply.h"
#include "support/TempDir.h"
#include "support/TimeZones.h"
#include "support/ToolSession.h"
#include "tools/local/LocalHandlers.h"
#include "tools/local/LocalRecords.h"
#include "tools/local/LocalTools.h"
#include "unit/InProcessSession.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::ScopedTimeZone;
using testing::TempDir;
using testing::utc;

// The reply line a host reads.
std::string wire(const ToolReply& reply) {
  return Reply(json::value(7), ToolResult{reply.text, false, reply.structured, reply.quotedText}).compact();
}

// The listing as the plain path makes it: the sections, then the text and record in one pass.
ToolReply plainListing(const TaskRenderer& renderer, const std::vector<TaskItem>& tasks,
                       const std::vector<TaskList>& lists, const std::string& status, Instant now) {
  std::string text;
  RecordWriter record = records::listTasks(status, listSections(tasks, lists, status, now), now, renderer, text);
  return {std::move(text), std::move(record)};
}

constexpr auto task = testing::makeTask;
constexpr auto due = testing::withDeadline;
constexpr auto done = testing::finished;

// `count` tasks drawn from every kind of value a file may hold, the same for the same seed.
std::vector<TaskItem> randomTasks(std::size_t count, Instant around, unsigned seed) {
  std::mt19937 random(seed);
  const auto pick = [&](auto&& choices) { return choices[random() % std::size(choices)]; };
  const char* titles[] = {"Купить хлеб", "Позвонить маме 📞", "Сказать \"да\"", "Путь C:\\temp", "Таб\tи\x01управление",
                          "Строка\u2028разрыв", "Ёлка 🎄 и 👨‍👩‍👧", "plain ascii title that is long enough to pass sixteen bytes"};
  const char* notes[] = {"", "", "Бюджет до 5 000 ₽", "строка один\nстрока два\n\nчетыре", "\"кавычки\" и \\",
                         "конец строки\r\n"};
  const TaskList lists[] = {TaskList::work, TaskList::personal, TaskList::varb, TaskList("nowhere")};
  std::vector<TaskItem> tasks;
  for (std::size_t i = 0; i < count; ++i) {
    const auto offset = [&](int hours) { return std::chrono::minutes(static_cast<int>(random() % (hours * 60)) - hours * 30); };
    TaskItem item = task("t" + std::to_string(i), pick(titles), pick(lists), around + offset(24 * 400));
    item.notes = pick(notes);
    switch (random() % 4) {
      case 0: item = due(std::move(item), around + offset(24 * 6), true); break;
      case 1: item = due(std::move(item), around + offset(24 * 6), random() % 2 == 0 ? std::optional(false) : std::nullopt); break;
      default: break;
    }
    if (random() % 3 == 0) item = done(std::move(item), random() % 5 == 0 ? std::nullopt : std::optional(around + offset(24 * 30)));
    // A few tasks share a creation time, so that the file order decides between them.
    if (i % 7 == 3) item.createdAt = tasks[i - 1].createdAt;
    tasks.push_back(std::move(item));
  }
  return tasks;
}

struct FileCase {
  const char* name;
  const char* zone;
  std::vector<TaskItem> tasks;
  std::vector<Instant> moments;
};

std::vector<FileCase> fileCases() {
  const Instant moscowNow = utc(2025, 6, 10, 11, 0);  // 14:00 in Moscow
  std::vector<FileCase> cases;
  cases.push_back({"no tasks", "Europe/Moscow", {}, {moscowNow}});
  cases.push_back({"every urgency and both finished kinds",
                   "Europe/Moscow",
                   {due(task("ovd1", "Просрочено со временем", TaskList::work, moscowNow - 72h), moscowNow - 1h, true),
                    due(task("ovd2", "Просрочено на день", TaskList::work, moscowNow - 72h), utc(2025, 6, 8, 21, 0), false),
                    due(task("soon", "Скоро", TaskList::work, moscowNow - 48h), moscowNow + 2h, true),
                    due(task("tdy1", "Сегодня вечером", TaskList::work, moscowNow - 48h), moscowNow + 3h, true),
                    due(task("tdy2", "Сегодня", TaskList::personal, moscowNow - 48h), utc(2025, 6, 9, 21, 0), false),
                    due(task("tmr1", "Завтра", TaskList::personal, moscowNow - 48h), utc(2025, 6, 10, 21, 0), std::nullopt),
                    due(task("tmr2", "Завтра утром", TaskList::personal, moscowNow - 48h), utc(2025, 6, 11, 6, 0), true),
                    due(task("ltr1", "Позже", TaskList::work, moscowNow - 48h), utc(2025, 6, 20, 6, 0), true),
                    task("none", "Без срока", TaskList::work, moscowNow - 48h),
                    done(due(task("dn1", "Сделано со сроком", TaskList::work, moscowNow - 96h), moscowNow - 1h, true),
                         moscowNow - 2h),
                    done(task("dn2", "Сделано без отметки", TaskList::work, moscowNow - 96h), std::nullopt),
                    done(task("dn3", "Сделано раньше", TaskList::personal, moscowNow - 96h), moscowNow - 30h)},
                   // At the moment, at the edge of "soon", at the day's last second and after midnight.
                   {moscowNow, moscowNow + 1ms, moscowNow + 2h - 1ms, moscowNow + 2h + 1ms, utc(2025, 6, 10, 20, 59, 59),
                    utc(2025, 6, 10, 20, 59, 59) + 500ms, utc(2025, 6, 10, 21, 0)}});
  // Clocks skip 02:00-03:00 on 30 March and repeat 02:00-03:00 on 26 October 2025 in Berlin.
  cases.push_back({"days of a daylight-saving change and a year boundary",
                   "Europe/Berlin",
                   {due(task("spr1", "Весна", TaskList::work, utc(2025, 3, 29, 23, 30)), utc(2025, 3, 29, 23, 0), false),
                    due(task("spr2", "Весна со временем", TaskList::work, utc(2025, 3, 30, 0, 59)),
                        utc(2025, 3, 30, 1, 30), true),
                    due(task("aut1", "Осень", TaskList::personal, utc(2025, 10, 26, 0, 30)), utc(2025, 10, 25, 22, 0), false),
                    due(task("aut2", "Осень дважды", TaskList::personal, utc(2025, 10, 26, 1, 30)),
                        utc(2025, 10, 26, 0, 30), true),
                    done(task("ny1", "Новый год", TaskList::work, utc(2024, 12, 31, 22, 59)), utc(2024, 12, 31, 23, 0)),
                    due(task("ny2", "В полночь", TaskList::work, utc(2024, 12, 31, 23, 0)), utc(2024, 12, 31, 23, 0), false)},
                   {utc(2025, 3, 29, 22, 30), utc(2025, 3, 30, 0, 30), utc(2025, 10, 26, 0, 30), utc(2025, 10, 26, 1, 30),
                    utc(2024, 12, 31, 22, 59, 59)}});
  // Santiago skips its midnight when its clocks go forward (7 September 2025).
  cases.push_back({"a day that starts at one o'clock",
                   "America/Santiago",
                   {due(task("sk1", "До пропуска", TaskList::work, utc(2025, 9, 1)), utc(2025, 9, 6, 4, 0), false),
                    due(task("sk2", "В день пропуска", TaskList::work, utc(2025, 9, 1)), utc(2025, 9, 7, 4, 0), false),
                    due(task("sk3", "После пропуска", TaskList::personal, utc(2025, 9, 1)), utc(2025, 9, 8, 3, 0), false)},
                   {utc(2025, 9, 6, 12, 0), utc(2025, 9, 7, 3, 59, 59), utc(2025, 9, 7, 4, 0), utc(2025, 9, 8, 2, 59)}});
  cases.push_back({"broken UTF-8 and groups of no registry",
                   "Europe/Moscow",
                   {task("bad1", "Сломано \xD0 \xFF\xFE конец", TaskList::work, moscowNow - 1h),
                    due(task("bad2", "Хорошо", TaskList::work, moscowNow - 2h), moscowNow + 30h, false),
                    task("lost", "Чужая группа", TaskList("nowhere"), moscowNow - 3h)},
                   {moscowNow}});
  cases.push_back({"a thousand tasks of every kind", "Europe/Moscow", randomTasks(1000, moscowNow, 32), {moscowNow}});
  return cases;
}

TEST(ListingCacheTest, GivesTheBytesOfTheListingMadeAfresh) {
  for (const FileCase& c : fileCases()) {
    SCOPED_TRACE(c.name);
    const ScopedTimeZone zone(c.zone);
    TempDir dir;
    if (!c.tasks.empty()) testing::writeTaskFile(dir.path(), {.tasks = c.tasks, .groups = TaskGroups::defaults()});
    Instant now = c.moments.front();
    TaskRepository repo(dir.path(), [&] { return now; });
    LocalTools tools(repo);
    for (const Instant moment : c.moments) {
      now = moment;
      for (const char* status : {"open", "done", "all"}) {
        for (const std::vector<TaskList>& lists : {TaskList::allCases(), std::vector{TaskList::personal}}) {
          SCOPED_TRACE(std::string(status) + " in " + std::to_string(lists.size()) + " groups at " +
                       std::to_string(moment.time_since_epoch().count()));
          const ToolReply afresh = plainListing(TaskRenderer(), repo.load(), lists, status, now);
          // A server asks for the quoted text only: the plain one is then left out wherever the
          // quoted one stands for it.
          for (const bool plain : {true, false}) {
            tools.listings.setPlainText(plain);
            const ToolReply kept = tools.listings.listTasks(repo, tools.renderer, lists, status, now);
            EXPECT_EQ(kept.text, plain || !kept.quotedText ? afresh.text : "") << plain;
            EXPECT_EQ(wire(kept), wire(afresh)) << plain;
          }
        }
      }
    }
  }
}

// The text goes out quoted only when quoting it whole would give the same; a title given broken
// is kept repaired, so that it is.
TEST(ListingCacheTest, QuotedTextIsTheTextQuoted) {
  const ScopedTimeZone zone("Europe/Moscow");
  for (const char* title : {"Цел\"ый\\ \x01\t", "Битый \xC3 и \xFF"}) {
    TempDir dir;
    TaskRepository repo(dir.path(), [] { return utc(2025, 6, 10); });
    repo.add(title, "", TaskList::work, std::nullopt, false);
    LocalTools tools(repo);
    const ToolReply reply = tools.listings.listTasks(repo, tools.renderer, TaskList::allCases(), "all", utc(2025, 6, 10));
    std::string quoted;
    const bool valid = json::appendQuotedChecked(quoted, reply.text);
    ASSERT_TRUE(valid) << title;
    ASSERT_TRUE(reply.quotedText.has_value()) << title;
    EXPECT_EQ("\"" + *reply.quotedText + "\"", quoted);
    EXPECT_EQ(wire(reply), wire(plainListing(tools.renderer, repo.load(), TaskList::allCases(), "all", utc(2025, 6, 10))));
  }
}

// A long-lived server against one started for each listing, through everything that changes
// what a listing shows: another program's writes, our own changes, group titles, the moment
// crossing an urgency's edge, the zone.
TEST(ListingCacheTest, AfterAnyChangeShowsWhatAFreshServerShows) {
  const ScopedTimeZone zone("Europe/Moscow");
  TempDir dir;
  const Instant start = utc(2025, 6, 10, 9, 59);  // 12:59 in Moscow
  Instant now = start;
  const auto clock = [&] { return now; };
  const auto write = [&](std::vector<TaskItem> tasks, std::vector<TaskGroup> groups) {
    testing::writeTaskFile(dir.path(), {.tasks = std::move(tasks), .groups = std::move(groups)});
  };
  TaskRepository repo(dir.path(), clock);
  LocalTools kept(repo);
  const auto expectFresh = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const char* status : {"open", "all"}) {
      TaskRepository freshRepo(dir.path(), clock);
      LocalTools fresh(freshRepo);
      const json::object arguments{{"status", status}};
      EXPECT_EQ(wire(listTasks(kept, arguments)), wire(listTasks(fresh, arguments)));
    }
  };

  const std::vector<TaskItem> first = {
      due(task("aaaa", "Отчёт", TaskList::work, start - 24h), utc(2025, 6, 10, 12, 0), true),
      task("bbbb", "Хлеб", TaskList::personal, start - 24h),
      // 10 June late in the evening in Moscow, the next morning in Tokyo.
      due(task("cccc", "Дача", TaskList::personal, start - 24h), utc(2025, 6, 10, 20, 0), false)};
  write(first, TaskGroups::defaults());
  expectFresh("the first read");
  now = start + 2min;  // the report's deadline is now within two hours: "soon"
  expectFresh("across the edge of soon");

  std::vector<TaskItem> outside = first;
  outside[1].title = "Молоко";
  write(outside, TaskGroups::defaults());
  expectFresh("after another program's write");

  kept.listings.release();
  expectFresh("after the parts were given back");
  repo.add("Новая", "", TaskList::work, std::nullopt, false);
  expectFresh("after our add");
  repo.update("aaaa", {.isDone = true});
  expectFresh("after our completion");
  repo.updateGroup("work", std::string("Служба"), std::nullopt);
  expectFresh("after a group's new title");

  std::vector<TaskGroup> renamed = TaskGroups::defaults();
  renamed[1].title = "Дом";
  write(outside, renamed);
  expectFresh("after another program renamed a group");

  now = utc(2025, 6, 10, 21, 0);  // midnight in Moscow: today's deadlines are tomorrow's no more
  expectFresh("after midnight");
  // The lines keep the zone the server started in; the records' days and the urgencies follow
  // the zone of the moment, as they do in a listing made afresh.
  const ScopedTimeZone elsewhere("Asia/Tokyo");
  for (const char* status : {"open", "all"}) {
    EXPECT_EQ(wire(listTasks(kept, {{"status", status}})),
              wire(plainListing(kept.renderer, repo.load(), TaskList::allCases(), status, now)));
  }
}

// Through the server, whose changes give the kept parts back first: after each change it lists
// what a server started afresh lists.
TEST(ListingCacheTest, TheServerListsEachChangeItMade) {
  TempDir dir;
  const Instant now = utc(2025, 6, 10, 9, 0);
  testing::writeTaskFile(dir.path(), {.tasks = randomTasks(200, now, 7), .groups = TaskGroups::defaults()});
  testing::InProcessSession kept(dir.path(), now);
  const json::object all{{"status", "all"}};
  const std::vector<std::pair<std::string, json::object>> changes = {
      {"add_task", {{"title", "Новая \"задача\""}, {"notes", "строка\nещё"}, {"list", "work"}}},
      {"complete_task", {{"task", "Новая \"задача\""}}},
      {"list_groups", {}},
      {"reopen_task", {{"task", "Новая \"задача\""}}},
      {"update_task", {{"task", "Новая \"задача\""}, {"title", "Другое имя"}}},
      {"delete_task", {{"task", "Другое имя"}}}};
  kept.callResult("list_tasks", all);
  for (const auto& [tool, arguments] : changes) {
    SCOPED_TRACE(tool);
    ASSERT_FALSE(kept.call(tool, arguments).isError);
    testing::InProcessSession fresh(dir.path(), now);
    EXPECT_EQ(kept.callResult("list_tasks", all), fresh.callResult("list_tasks", all));
  }
}

}  // namespace
}  // namespace murvel
