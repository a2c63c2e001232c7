#include "tools/local/LocalCatalogue.h"

#include "core/model/TaskGroups.h"
#include "tools/ToolSchema.h"
#include "tools/local/LocalRecords.h"

#include <string>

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

}  // namespace

LocalCatalogue::LocalCatalogue()
    : groupRef_(stringProperty("id или название группы")),
      deadlineSchema_(stringProperty(
          "Срок: «сегодня», «завтра», «завтра 15:00», «2026-12-10», «2026-12-10 18:30», «10.12», «через 3 дня» "
          "или ISO 8601. Без времени — до конца дня. Пустая строка или «нет» — снять срок.")),
      taskRef_(stringProperty("id задачи (4 символа, например «k7mq») или однозначный кусок названия")) {}

json::object LocalCatalogue::listEnum() {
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

json::array LocalCatalogue::tools() const {
  return {
      tool("murvel_overview", "Сводка задач",
           "Сводка по всем открытым задачам владельца по всем группам дел. Начинайте с него, когда спрашивают «что "
           "у меня осталось».",
           kLocalRead, {}, {}, records::overviewOutput()),
      tool("list_tasks", "Список задач",
           "Список задач с фильтром по списку и статусу. status=done — журнал выполненных с датами постановки и "
           "закрытия.",
           kLocalRead, {{"list", listEnum()}, {"status", enumProperty({"open", "done", "all"}, "По умолчанию open")}}, {},
           records::listTasksOutput()),
      tool("add_task", "Добавить задачу", "Добавить задачу. Название короткое, подробности кладите в notes.", kAdds,
           {{"title", stringProperty("Короткое название")},
            {"notes", stringProperty("Подробное описание, если нужно")},
            {"list", listEnum()},
            {"deadline", deadlineSchema_}},
           {"title", "list"}, records::changedTaskOutput()),
      tool("update_task", "Изменить задачу",
           "Изменить название, описание, группу или срок задачи (например, перенести в другую группу или сдвинуть "
           "дедлайн).",
           kOverwrites,
           {{"task", taskRef_},
            {"title", stringProperty()},
            {"notes", stringProperty()},
            {"list", listEnum()},
            {"deadline", deadlineSchema_}},
           {"task"}, records::changedTaskOutput()),
      tool("due_tasks", "Задачи со сроками",
           "Задачи со сроками: просроченные, на сегодня и ближайшие. Для вопросов «что горит», «что просрочено», "
           "«что на сегодня».",
           kLocalRead, {{"days", schema::property("integer", "Сколько дней вперёд смотреть (по умолчанию 7)")}}, {},
           records::dueTasksOutput()),
      tool("complete_task", "Выполнить задачу", "Отметить задачу выполненной.", kSetsState, {{"task", taskRef_}},
           {"task"}, records::doneStateOutput()),
      tool("reopen_task", "Вернуть задачу в работу", "Вернуть выполненную задачу в работу.", kSetsState,
           {{"task", taskRef_}}, {"task"}, records::doneStateOutput()),
      tool("delete_task", "Удалить задачу", "Удалить задачу насовсем. Для сделанных задач лучше complete_task.",
           kRemoves, {{"task", taskRef_}}, {"task"}),
      tool("export_tasks", "Выгрузить задачи", "Выгрузить задачи целиком в Markdown или JSON.", kLocalRead,
           {{"format", enumProperty({"markdown", "json"}, "По умолчанию markdown")},
            {"include_done", schema::booleanProperty("Включать выполненные (по умолчанию да)")}},
           {}, records::exportOutput()),
      tool("list_groups", "Группы дел", "Группы дел (вкладки в приложении) и сколько в них открытых задач.", kLocalRead,
           {}, {}, records::listGroupsOutput()),
      tool("add_group", "Создать группу", "Создать новую группу дел (вкладку).", kAddsOnce,
           {{"title", stringProperty("Название группы")},
            {"symbol", stringProperty("Необязательно: значок SF Symbols, например folder.fill, house.fill, cart.fill")}},
           {"title"}),
      tool("rename_group", "Переименовать группу", "Переименовать группу дел.", kOverwrites,
           {{"group", groupRef_}, {"title", stringProperty()}}, {"group", "title"}),
      tool("delete_group", "Удалить группу", "Удалить пустую группу дел. Группу с задачами удалить нельзя.", kRemoves,
           {{"group", groupRef_}}, {"group"}),
  };
}

}  // namespace murvel
