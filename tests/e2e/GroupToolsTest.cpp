// The catalogue, the group tools, the export and the refusals of every local tool, through the real
// server and its task file.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "support/TempDir.h"
#include "support/TimeZones.h"
#include "support/ToolSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murvel::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::array;
using boost::json::object;

// Scenarios put tasks into a temporary directory, talk to one server process working on it, and
// read the task file back to see what was really saved.
class GroupToolsTest : public ::testing::Test {
 protected:
  // The server starts at the first call and is reused afterwards, so pinClock counts only in that
  // first call. Later calls without the argument still reach the server with the pinned clock.
  ToolSession& server(bool pinClock = false) {
    if (!server_) server_.emplace(dir.path(), pinClock);
    return *server_;
  }
  // Writes the whole task file, replacing what was there. It can be called before the server
  // starts or while it runs, in the way another program would change the file.
  void store(std::vector<TaskItem> tasks, std::vector<TaskGroup> groups = TaskGroups::defaults()) {
    writeTaskFile(dir.path(), {.tasks = std::move(tasks), .groups = std::move(groups)});
  }
  // Returns the raw file contents, so a comparison notices even a rewrite that keeps the same
  // meaning.
  std::string bytes() const { return readFile(dir / "tasks.json"); }

  // Declared before the server so that it is destroyed after it: the process ends before its
  // directory is removed.
  TempDir dir;
  std::optional<ToolSession> server_;
};

// The result points into the given array and is valid only as long as that array. Used on the
// direct result of listTools, it must be consumed within the same expression.
const object* findTool(const array& tools, const std::string& name) {
  for (const auto& tool : tools) {
    if (tool.at("name") == name.c_str()) return &tool.as_object();
  }
  return nullptr;
}

TEST_F(GroupToolsTest, CatalogueListsThirteenToolsWithWellFormedSchemas) {
  const array tools = server().listTools();
  std::vector<std::string> names;
  for (const auto& tool : tools) names.emplace_back(tool.at("name").as_string());
  // Has to stop the scenario when there are fewer tools, because the ranges of thirteen names
  // taken below would otherwise run past the end.
  ASSERT_GE(names.size(), 13u);
  EXPECT_EQ(std::vector(names.begin(), names.begin() + 13),
            (std::vector<std::string>{"murvel_overview", "list_tasks", "add_task", "update_task", "due_tasks",
                                      "complete_task", "reopen_task", "delete_task", "export_tasks", "list_groups",
                                      "add_group", "rename_group", "delete_group"}));

  // Every tool the server lists, shared ones included.
  for (const auto& tool : tools) {
    SCOPED_TRACE(boost::json::serialize(tool));
    // The exact number of fields catches an unexpected addition to a tool's entry; an output
    // schema is the one optional field.
    EXPECT_EQ(tool.as_object().size(), tool.as_object().contains("outputSchema") ? 6u : 5u);
    EXPECT_TRUE(tool.at("description").is_string());
    const object& schema = tool.at("inputSchema").as_object();
    EXPECT_EQ(schema.at("type"), "object");
    // Stops here if the properties are missing, since the loop below reads them as an object.
    ASSERT_TRUE(schema.contains("properties") && schema.at("properties").is_object());
    for (const auto& [name, property] : schema.at("properties").as_object()) {
      EXPECT_TRUE(property.as_object().contains("type")) << name;
    }
    // A tool without mandatory arguments must leave the list out rather than send an empty one,
    // and each name in the list must exist among the properties.
    if (const auto* required = schema.if_contains("required")) {
      ASSERT_TRUE(required->is_array());
      EXPECT_FALSE(required->as_array().empty());
      for (const auto& name : required->as_array())
        EXPECT_TRUE(schema.at("properties").as_object().contains(name.as_string())) << name;
    }
  }

  // Tools absent from this table are expected to have no mandatory arguments at all. A change in
  // what a tool demands needs a change here too.
  const std::map<std::string, array> required = {
      {"add_task", {"title", "list"}},
      {"update_task", {"task"}},
      {"complete_task", {"task"}},
      {"reopen_task", {"task"}},
      {"delete_task", {"task"}},
      {"add_group", {"title"}},
      {"rename_group", {"group", "title"}},
      {"delete_group", {"group"}},
  };
  for (const std::string& name : std::vector(names.begin(), names.begin() + 13)) {
    const object& schema = findTool(tools, name)->at("inputSchema").as_object();
    const auto it = required.find(name);
    if (it == required.end()) {
      EXPECT_FALSE(schema.contains("required")) << name;
    } else {
      EXPECT_EQ(schema.at("required"), it->second) << name;
    }
  }
  // A tool without arguments still sends its properties, as an empty object.
  EXPECT_EQ(findTool(tools, "murvel_overview")->at("inputSchema").at("properties"), object{});
  EXPECT_EQ(findTool(tools, "list_groups")->at("inputSchema").at("properties"), object{});
  EXPECT_EQ(findTool(tools, "due_tasks")->at("inputSchema").at("properties").at("days").at("type"), "integer");
  EXPECT_EQ(findTool(tools, "export_tasks")->at("inputSchema").at("properties").at("include_done").at("type"),
            "boolean");
}

TEST_F(GroupToolsTest, GroupsAddedByAnotherProgramAreListedAndAcceptedWithoutARestart) {
  // No task file has been written at this point, so the two built-in groups are what the server
  // offers.
  const object defaultList{
      {"type", "string"},
      {"enum", array{"work", "personal"}},
      {"description",
       "Группа дел (id). Сейчас: work = «Работа», personal = «Личное». Можно передать и название группы."}};
  EXPECT_EQ(findTool(server().listTools(), "add_task")->at("inputSchema").at("properties").at("list"), defaultList);

  // The companion application adds a group while the server runs.
  std::vector<TaskGroup> groups = TaskGroups::defaults();
  groups.push_back({"g7k2m", "Учёба", "book.fill"});
  // The running server has to notice this, because the allowed values and the description are made
  // from the groups in the file and a stale list would hide the new group from the assistant.
  store({}, groups);

  const object list{{"type", "string"},
                    {"enum", array{"work", "personal", "g7k2m"}},
                    {"description",
                     "Группа дел (id). Сейчас: work = «Работа», personal = «Личное», g7k2m = «Учёба». Можно "
                     "передать и название группы."}};
  // The catalogue is requested again from the same process. The three tools that take a group must
  // describe it identically.
  const array tools = server().listTools();
  for (const char* name : {"list_tasks", "add_task", "update_task"})
    EXPECT_EQ(findTool(tools, name)->at("inputSchema").at("properties").at("list"), list) << name;

  // The group is named first by its id and then by its title in lower case. Both tasks must be
  // stored with the id g7k2m, never with the typed title.
  EXPECT_THAT(server().call("add_task", {{"title", "Курсовая"}, {"list", "g7k2m"}}).text,
              ::testing::StartsWith("Добавлено в «Учёба»:\n• ["));
  EXPECT_THAT(server().call("add_task", {{"title", "Экзамен"}, {"list", "учёба"}}).text,
              ::testing::StartsWith("Добавлено в «Учёба»:\n• ["));
  const TaskFile file = readTaskFile(dir.path());
  ASSERT_EQ(file.tasks.size(), 2u);
  EXPECT_EQ(file.tasks[0].list.rawValue, "g7k2m");
  EXPECT_EQ(file.tasks[1].list.rawValue, "g7k2m");
}

TEST_F(GroupToolsTest, GroupTools) {
  // Works before there is a task file: both built-in groups are listed with nothing open.
  EXPECT_EQ(server().call("list_groups"), ok("• Работа (id: work) — открыто 0\n• Личное (id: personal) — открыто 0"));

  const ToolResult created = server().call("add_group", {{"title", "  Спорт "}});
  std::vector<TaskGroup> groups = readTaskFile(dir.path()).groups.value();
  ASSERT_EQ(groups.size(), 3u);
  // The id is generated, so it is read back from the file and used in the expected texts below.
  // Its pattern is a "g" and four more characters.
  const TaskGroup sport = groups[2];
  EXPECT_EQ(created, ok("Группа создана: «Спорт» (id: " + sport.id + ")"));
  // The spaces around the given title are gone, and a group created without a symbol gets the
  // folder one.
  EXPECT_EQ(sport.title, "Спорт");
  EXPECT_EQ(sport.symbol, "folder.fill");
  EXPECT_THAT(sport.id, ::testing::MatchesRegex("g...."));

  EXPECT_EQ(server().call("add_group", {{"title", "Дом"}, {"symbol", "house.fill"}}).isError, false);
  const TaskGroup home = readTaskFile(dir.path()).groups->back();
  EXPECT_EQ(home.symbol, "house.fill");

  // One task goes in by the title in another case and one by the id, and then one is completed.
  // The list counts open tasks only, so Sport shows 1, not 2.
  server().call("add_task", {{"title", "Бег"}, {"list", "спорт"}});
  server().call("add_task", {{"title", "Зал"}, {"list", sport.id}});
  server().call("complete_task", {{"task", "зал"}});
  EXPECT_EQ(server().call("list_groups"),
            ok("• Работа (id: work) — открыто 0\n• Личное (id: personal) — открыто 0\n• Спорт (id: " + sport.id +
               ") — открыто 1\n• Дом (id: " + home.id + ") — открыто 0"));

  EXPECT_EQ(server().call("rename_group", {{"group", "СПОРТ"}, {"title", " Фитнес "}}),
            ok("Группа переименована: «Фитнес» (id: " + sport.id + ")"));
  groups = readTaskFile(dir.path()).groups.value();
  // Renaming changes the title and nothing else. The id must stay, because tasks refer to their
  // group by it.
  EXPECT_EQ(groups[2], (TaskGroup{sport.id, "Фитнес", "folder.fill"}));

  // This group can go because it never held a task; the refusals below show the answer for one
  // that does. Three remain of the four.
  EXPECT_EQ(server().call("delete_group", {{"group", "дом"}}), ok("Группа удалена: «Дом»"));
  EXPECT_EQ(readTaskFile(dir.path()).groups->size(), 3u);
}

// Every refusal leaves the task file byte for byte as it was.
TEST_F(GroupToolsTest, RefusalsChangeNothing) {
  // The two tasks are chosen for the refusals: both titles begin with the same word, so "ОТЧ" is
  // ambiguous, and both lie in the work group, which therefore cannot be deleted and reports 2
  // tasks.
  store({makeTask("k7mq", "Отчёт", TaskList::work, moscow(2025, 6, 1)),
         makeTask("k8mq", "Отчёт за май", TaskList::work, moscow(2025, 6, 2))});
  const std::string unknownGroup =
      "Неизвестная группа «Учёба». Есть: work («Работа»), personal («Личное»). Новую можно создать через add_group.";
  const std::string noList = "Нужно поле list (группа дел). Список групп: list_groups.";
  const std::string badDeadline = "Не понял срок «потом». Примеры: «завтра», «2026-12-10 15:00», «10.12».";
  // Several cases hold two mistakes to fix which is reported. Adding looks at the title field,
  // then the group, then the deadline, whereas updating reports a bad deadline before an unknown
  // group. A value of the wrong type, such as the number 5 as a title, counts as missing.
  struct Case {
    const char* tool;
    object arguments;
    std::string error;
  } cases[] = {
      {"add_task", {}, "Нужно поле title."},
      {"add_task", {{"title", 5}, {"list", "work"}}, "Нужно поле title."},
      {"add_task", {{"title", "Новая"}}, noList},
      {"add_task", {{"title", "Новая"}, {"list", ""}}, noList},
      {"add_task", {{"title", "Новая"}, {"deadline", "потом"}}, noList},
      {"add_task", {{"title", "Новая"}, {"list", "Учёба"}, {"deadline", "потом"}}, unknownGroup},
      {"add_task", {{"title", "Новая"}, {"list", "work"}, {"deadline", "потом"}}, badDeadline},
      {"add_task", {{"title", " \n "}, {"list", "work"}}, "У задачи должно быть название."},
      {"update_task", {{"title", "Новое"}}, "Нужно поле task."},
      {"update_task", {{"task", "k7mq"}, {"deadline", "потом"}, {"list", "Учёба"}}, badDeadline},
      {"update_task", {{"task", "k7mq"}, {"list", "Учёба"}}, unknownGroup},
      {"update_task", {{"task", "k7mq"}, {"title", "  "}}, "Название не может быть пустым."},
      {"update_task", {{"task", " молоко "}, {"title", "Новое"}}, "Задача « молоко » не найдена."},
      {"complete_task", {{"task", 1}}, "Нужно поле task."},
      {"complete_task", {{"task", "#"}}, "Не указана задача."},
      {"reopen_task", {}, "Нужно поле task."},
      {"delete_task", {}, "Нужно поле task."},
      {"delete_task", {{"task", "июнь"}, {"title", "Отчёт"}}, "Задача «июнь» не найдена."},
      {"delete_task",
       {{"task", "ОТЧ"}},
       "По «ОТЧ» нашлось несколько задач: [k7mq] Отчёт; [k8mq] Отчёт за май. Укажите id."},
      {"list_tasks", {{"status", "Open"}}, "status: open, done или all"},
      {"add_group", {{"symbol", "house.fill"}}, "Нужно поле title."},
      {"add_group", {{"title", "работа"}}, "Группа «работа» уже есть."},
      {"add_group", {{"title", "  "}}, "У группы должно быть название."},
      {"rename_group", {{"group", "work"}}, "Нужны поля group и title."},
      {"rename_group", {{"title", "Офис"}}, "Нужны поля group и title."},
      {"rename_group",
       {{"group", "работ"}, {"title", "Офис"}},
       "Группа «работ» не найдена. Есть: Работа (work), Личное (personal)."},
      {"delete_group", {}, "Нужно поле group."},
      {"delete_group", {{"group", "Работа"}}, "В группе «Работа» есть задачи (2). Сначала перенесите или удалите их."},
      {"no_such_tool", {}, "Неизвестный инструмент no_such_tool"},
      {"", {}, "Неизвестный инструмент "},
  };
  // Taken after the store and before the first call, so it is the state each refusal has to
  // preserve.
  const std::string before = bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + boost::json::serialize(c.arguments));
    // The whole result is compared: the error flag and the exact text, which the assistant relies
    // on to correct its call.
    EXPECT_EQ(server().call(c.tool, c.arguments), failed(c.error));
    // Checked after each case, so the failing trace names the call that touched the file.
    EXPECT_EQ(bytes(), before);
  }
}

TEST_F(GroupToolsTest, Export) {
  // The export says "tomorrow" for a deadline, which holds only for a fixed current day.
  if (const auto why = whyClockCannotBePinned()) GTEST_SKIP() << *why;
  TaskItem report = makeTask("rprt", "Отчёт / май", TaskList::work, moscow(2025, 6, 1, 9, 5));
  report.notes = "строка 1\nстрока 2";
  // A deadline without a time is stored as midnight in Moscow; the Markdown then shows the day
  // alone, without 00:00.
  report.deadline = moscow(2025, 6, 11);
  report.deadlineHasTime = false;
  TaskItem call = makeTask("call", "Созвон", TaskList::work, moscow(2025, 6, 2, 10, 0));
  call.isDone = true;
  call.completedAt = moscow(2025, 6, 9, 18, 0);
  // Has a completion time but is not marked done. The done flag decides: it is listed among the
  // open tasks and stays when finished ones are left out, while the time is still printed.
  TaskItem draft = makeTask("drft", "Черновик", TaskList::work, moscow(2025, 6, 3, 11, 0));
  draft.completedAt = moscow(2025, 6, 4, 12, 0);  // left behind by another program
  std::vector<TaskGroup> groups = TaskGroups::defaults();
  groups.push_back({"g2345", "Учёба", "book.fill"});
  // The last task belongs to a group that does not exist. The Markdown goes group by group and
  // does not show it, but the JSON does. The added group has no tasks and appears as empty.
  store({report, call, draft, makeTask("xleb", "Хлеб", TaskList::personal, moscow(2025, 6, 4, 8, 30)),
         makeTask("lost", "Сирота", TaskList("gone"), moscow(2025, 6, 5))},
        groups);

  // Within a group open tasks come before finished ones, so the draft of 3 June stands above the
  // call of 2 June. Each line of the notes is indented to stay inside its list item.
  const std::string head =
      "# Задачи Murvel\n\n## Работа\n\n"
      "- [ ] **Отчёт / май** `rprt` — поставлена 1 июн., 09:05, срок 11 июн. — завтра\n"
      "  строка 1\n  строка 2\n"
      "- [ ] **Черновик** `drft` — поставлена 3 июн., 11:00, закрыта 4 июн., 12:00\n";
  // Kept apart from the rest because it is the one line that disappears when finished tasks are
  // excluded.
  const std::string callLine = "- [x] **Созвон** `call` — поставлена 2 июн., 10:00, закрыта 9 июн., 18:00\n";
  const std::string tail = "\n## Личное\n\n- [ ] **Хлеб** `xleb` — поставлена 4 июн., 08:30\n\n## Учёба\n\n_пусто_\n\n";
  // The first call of the scenario, so this is where the clock gets pinned for the ones that
  // follow.
  EXPECT_EQ(server(true).call("export_tasks"), ok(head + callLine + tail));
  // An unknown format falls back to Markdown, and text where a boolean belongs is ignored, so
  // finished tasks are still included.
  EXPECT_EQ(server().call("export_tasks", {{"format", "yaml"}, {"include_done", "no"}}), ok(head + callLine + tail));
  EXPECT_EQ(server().call("export_tasks", {{"include_done", false}}), ok(head + tail));

  const ToolResult json = server().call("export_tasks", {{"format", "json"}});
  ASSERT_FALSE(json.isError);
  EXPECT_NE(json.text.find("\n  "), std::string::npos) << "pretty-printed";
  EXPECT_NE(json.text.find("Отчёт / май"), std::string::npos) << "slashes as they are";
  const array tasks = boost::json::parse(json.text).at("tasks").as_array();
  std::vector<std::string> ids;
  for (const auto& t : tasks) ids.emplace_back(t.at("id").as_string());
  // The JSON keeps the order of the file instead of grouping or putting open tasks first, and it
  // includes the task whose group is missing.
  EXPECT_EQ(ids, (std::vector<std::string>{"rprt", "call", "drft", "xleb", "lost"}));
  // Times are written in UTC, three hours behind Moscow: 09:05 becomes 06:05Z, and midnight of 11
  // June becomes 21:00Z on the 10th. A reader needs deadlineHasTime to know that only the day
  // counts.
  EXPECT_EQ(tasks[0], (object{{"id", "rprt"},
                              {"title", "Отчёт / май"},
                              {"notes", "строка 1\nстрока 2"},
                              {"list", "work"},
                              {"done", false},
                              {"createdAt", "2025-06-01T06:05:00Z"},
                              {"deadline", "2025-06-10T21:00:00Z"},
                              {"deadlineHasTime", false},
                              {"overdue", false}}));
  EXPECT_EQ(tasks[1].at("completedAt"), "2025-06-09T15:00:00Z");

  const ToolResult openOnly = server().call("export_tasks", {{"format", "json"}, {"include_done", false}});
  // Five tasks less the finished call. The draft stays because it is not marked done.
  EXPECT_EQ(boost::json::parse(openOnly.text).at("tasks").as_array().size(), 4u);
}

TEST_F(GroupToolsTest, ExportOfAnEmptyList) {
  // Nothing is stored here, so both formats must cope with a missing task file: the JSON has an
  // empty array rather than no field, and the Markdown still shows both built-in groups.
  EXPECT_EQ(boost::json::parse(server().call("export_tasks", {{"format", "json"}}).text), (object{{"tasks", array{}}}));
  EXPECT_EQ(server().call("export_tasks"), ok("# Задачи Murvel\n\n## Работа\n\n_пусто_\n\n## Личное\n\n_пусто_\n\n"));
}

}  // namespace
}  // namespace murvel::testing
