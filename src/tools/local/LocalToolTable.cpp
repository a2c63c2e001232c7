#include "tools/local/LocalToolTable.h"

#include <array>
#include <string>

#include "core/model/TaskGroups.h"
#include "tools/ToolSchema.h"
#include "tools/local/LocalHandlers.h"
#include "tools/local/LocalRecords.h"

namespace murvel {

using schema::Behaviour;
using schema::enumProperty;
using schema::kLocalRead;
using schema::stringProperty;
using schema::tool;

namespace {

// What each change does, by the handlers and the repository:
// - adding a task makes a new one every time;
// - an update overwrites the fields it is given, and the deadline is read relative to now, so a
//   repeat may set another moment;
// - completing or reopening sets a state a second call finds already set (a reference that first
//   chose the one open task among several matches finds several finished ones and is refused);
// - a deleted task's reference may match another task on a repeat;
// - adding a group whose title exists is refused, so a repeat changes nothing;
// - renaming overwrites the title, and titles need not stay unique after a rename.
constexpr Behaviour kAdds{.readOnly = false, .destructive = false, .idempotent = false, .openWorld = false};
constexpr Behaviour kAddsOnce{.readOnly = false, .destructive = false, .idempotent = true, .openWorld = false};
constexpr Behaviour kOverwrites{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = false};
constexpr Behaviour kSetsState{.readOnly = false, .destructive = false, .idempotent = true, .openWorld = false};
constexpr Behaviour kRemoves{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = false};

// The schema fragments several tools share: a group reference, a deadline and a task reference.
const json::object& groupRef() {
  static const json::object ref = stringProperty("id или название группы");
  return ref;
}

const json::object& deadlineSchema() {
  static const json::object deadline = stringProperty(
      "Срок: «сегодня», «завтра», «завтра 15:00», «2026-12-10», «2026-12-10 18:30», «10.12», «через 3 дня» "
      "или ISO 8601. Без времени — до конца дня. Пустая строка или «нет» — снять срок.");
  return deadline;
}

const json::object& taskRef() {
  static const json::object ref =
      stringProperty("id задачи (4 символа, например «k7mq») или однозначный кусок названия");
  return ref;
}

// The schema of a group argument: the ids of the current groups as its "enum", and a
// description naming each group with its title.
json::object listEnum() {
  json::array ids;
  std::string named;
  for (const TaskGroup& group : TaskGroups::current()) {
    ids.emplace_back(group.id);
    if (!named.empty()) named += ", ";
    named += group.id + " = «" + group.title + "»";
  }
  json::object property = stringProperty("Группа дел (id). Сейчас: " + named + ". Можно передать и название группы.");
  property["enum"] = std::move(ids);
  return property;
}

constexpr std::array<LocalToolEntry, 13> kTable{{
    {"murvel_overview",
     [](std::string_view name) {
       return tool(name, "Сводка задач",
                   "Сводка по всем открытым задачам владельца по всем группам дел. Начинайте с него, когда "
                   "спрашивают «что у меня осталось».",
                   kLocalRead, {}, {}, records::overviewOutput());
     },
     overview},
    {"list_tasks",
     [](std::string_view name) {
       return tool(name, "Список задач",
                   "Список задач с фильтром по списку и статусу. status=done — журнал выполненных с датами "
                   "постановки и закрытия.",
                   kLocalRead,
                   {{"list", listEnum()}, {"status", enumProperty({"open", "done", "all"}, "По умолчанию open")}}, {},
                   records::listTasksOutput());
     },
     listTasks},
    {"add_task",
     [](std::string_view name) {
       return tool(name, "Добавить задачу", "Добавить задачу. Название короткое, подробности кладите в notes.", kAdds,
                   {{"title", stringProperty("Короткое название")},
                    {"notes", stringProperty("Подробное описание, если нужно")},
                    {"list", listEnum()},
                    {"deadline", deadlineSchema()}},
                   {"title", "list"}, records::changedTaskOutput());
     },
     addTask},
    {"update_task",
     [](std::string_view name) {
       return tool(name, "Изменить задачу",
                   "Изменить название, описание, группу или срок задачи (например, перенести в другую группу или "
                   "сдвинуть дедлайн).",
                   kOverwrites,
                   {{"task", taskRef()},
                    {"title", stringProperty()},
                    {"notes", stringProperty()},
                    {"list", listEnum()},
                    {"deadline", deadlineSchema()}},
                   {"task"}, records::changedTaskOutput());
     },
     updateTask},
    {"due_tasks",
     [](std::string_view name) {
       return tool(name, "Задачи со сроками",
                   "Задачи со сроками: просроченные, на сегодня и ближайшие. Для вопросов «что горит», «что "
                   "просрочено», «что на сегодня».",
                   kLocalRead, {{"days", schema::property("integer", "Сколько дней вперёд смотреть (по умолчанию 7)")}},
                   {}, records::dueTasksOutput());
     },
     dueTasks},
    {"complete_task",
     [](std::string_view name) {
       return tool(name, "Выполнить задачу", "Отметить задачу выполненной.", kSetsState, {{"task", taskRef()}},
                   {"task"}, records::doneStateOutput());
     },
     completeTask},
    {"reopen_task",
     [](std::string_view name) {
       return tool(name, "Вернуть задачу в работу", "Вернуть выполненную задачу в работу.", kSetsState,
                   {{"task", taskRef()}}, {"task"}, records::doneStateOutput());
     },
     reopenTask},
    {"delete_task",
     [](std::string_view name) {
       return tool(name, "Удалить задачу", "Удалить задачу насовсем. Для сделанных задач лучше complete_task.",
                   kRemoves, {{"task", taskRef()}}, {"task"});
     },
     deleteTask},
    {"export_tasks",
     [](std::string_view name) {
       return tool(name, "Выгрузить задачи", "Выгрузить задачи целиком в Markdown или JSON.", kLocalRead,
                   {{"format", enumProperty({"markdown", "json"}, "По умолчанию markdown")},
                    {"include_done", schema::booleanProperty("Включать выполненные (по умолчанию да)")}},
                   {}, records::exportOutput());
     },
     exportTasks},
    {"list_groups",
     [](std::string_view name) {
       return tool(name, "Группы дел", "Группы дел (вкладки в приложении) и сколько в них открытых задач.", kLocalRead,
                   {}, {}, records::listGroupsOutput());
     },
     listGroups},
    {"add_group",
     [](std::string_view name) {
       return tool(name, "Создать группу", "Создать новую группу дел (вкладку).", kAddsOnce,
                   {{"title", stringProperty("Название группы")},
                    {"symbol",
                     stringProperty("Необязательно: значок SF Symbols, например folder.fill, house.fill, cart.fill")}},
                   {"title"});
     },
     addGroup},
    {"rename_group",
     [](std::string_view name) {
       return tool(name, "Переименовать группу", "Переименовать группу дел.", kOverwrites,
                   {{"group", groupRef()}, {"title", stringProperty()}}, {"group", "title"});
     },
     renameGroup},
    {"delete_group",
     [](std::string_view name) {
       return tool(name, "Удалить группу", "Удалить пустую группу дел. Группу с задачами удалить нельзя.", kRemoves,
                   {{"group", groupRef()}}, {"group"});
     },
     deleteGroup},
}};

}  // namespace

std::span<const LocalToolEntry> localToolTable() { return kTable; }

}  // namespace murvel
