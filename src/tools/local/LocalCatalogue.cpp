#include "tools/local/LocalCatalogue.h"

#include "core/model/TaskGroups.h"
#include "tools/ToolSchema.h"

#include <string>

namespace murvel {

using schema::enumProperty;
using schema::stringProperty;
using schema::tool;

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
      tool("murvel_overview",
           "Сводка по всем открытым задачам владельца по всем группам дел. Начинайте с него, когда спрашивают «что "
           "у меня осталось»."),
      tool("list_tasks",
           "Список задач с фильтром по списку и статусу. status=done — журнал выполненных с датами постановки и "
           "закрытия.",
           {{"list", listEnum()}, {"status", enumProperty({"open", "done", "all"}, "По умолчанию open")}}),
      tool("add_task", "Добавить задачу. Название короткое, подробности кладите в notes.",
           {{"title", stringProperty("Короткое название")},
            {"notes", stringProperty("Подробное описание, если нужно")},
            {"list", listEnum()},
            {"deadline", deadlineSchema_}},
           {"title", "list"}),
      tool("update_task",
           "Изменить название, описание, группу или срок задачи (например, перенести в другую группу или сдвинуть "
           "дедлайн).",
           {{"task", taskRef_},
            {"title", stringProperty()},
            {"notes", stringProperty()},
            {"list", listEnum()},
            {"deadline", deadlineSchema_}},
           {"task"}),
      tool("due_tasks",
           "Задачи со сроками: просроченные, на сегодня и ближайшие. Для вопросов «что горит», «что просрочено», "
           "«что на сегодня».",
           {{"days", schema::property("integer", "Сколько дней вперёд смотреть (по умолчанию 7)")}}),
      tool("complete_task", "Отметить задачу выполненной.", {{"task", taskRef_}}, {"task"}),
      tool("reopen_task", "Вернуть выполненную задачу в работу.", {{"task", taskRef_}}, {"task"}),
      tool("delete_task", "Удалить задачу насовсем. Для сделанных задач лучше complete_task.", {{"task", taskRef_}},
           {"task"}),
      tool("export_tasks", "Выгрузить задачи целиком в Markdown или JSON.",
           {{"format", enumProperty({"markdown", "json"}, "По умолчанию markdown")},
            {"include_done", schema::booleanProperty("Включать выполненные (по умолчанию да)")}}),
      tool("list_groups", "Группы дел (вкладки в приложении) и сколько в них открытых задач."),
      tool("add_group", "Создать новую группу дел (вкладку).",
           {{"title", stringProperty("Название группы")},
            {"symbol", stringProperty("Необязательно: значок SF Symbols, например folder.fill, house.fill, cart.fill")}},
           {"title"}),
      tool("rename_group", "Переименовать группу дел.", {{"group", groupRef_}, {"title", stringProperty()}},
           {"group", "title"}),
      tool("delete_group", "Удалить пустую группу дел. Группу с задачами удалить нельзя.", {{"group", groupRef_}},
           {"group"}),
  };
}

}  // namespace murvel
