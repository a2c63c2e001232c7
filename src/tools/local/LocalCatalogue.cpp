#include "tools/local/LocalCatalogue.h"

#include "core/model/TaskGroups.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace murvel {

namespace {

json::object prop(std::string_view type, std::string_view description) {
  json::object schema{{"type", type}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

json::object stringProp(std::string_view description = {}) { return prop("string", description); }
json::object boolProp(std::string_view description) { return prop("boolean", description); }
json::object intProp(std::string_view description) { return prop("integer", description); }

json::object enumProp(std::initializer_list<std::string_view> values, std::string_view description) {
  json::object schema = stringProp(description);
  json::array allowed;
  for (const std::string_view v : values) allowed.emplace_back(v);
  schema["enum"] = std::move(allowed);
  return schema;
}

json::object tool(std::string_view name, std::string_view description, json::object properties = {},
                  std::initializer_list<std::string_view> required = {}) {
  json::object schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (required.size() > 0) {
    json::array names;
    for (const std::string_view r : required) names.emplace_back(r);
    schema["required"] = std::move(names);
  }
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

LocalCatalogue::LocalCatalogue()
    : groupRef_(stringProp("id или название группы")),
      deadlineSchema_(stringProp(
          "Срок: «сегодня», «завтра», «завтра 15:00», «2026-12-10», «2026-12-10 18:30», «10.12», «через 3 дня» "
          "или ISO 8601. Без времени — до конца дня. Пустая строка или «нет» — снять срок.")),
      taskRef_(stringProp("id задачи (4 символа, например «k7mq») или однозначный кусок названия")) {}

json::object LocalCatalogue::listEnum() {
  json::array ids;
  std::string named;
  for (const TaskGroup& group : TaskGroups::current()) {
    ids.emplace_back(group.id);
    if (!named.empty()) named += ", ";
    named += group.id + " = «" + group.title + "»";
  }
  json::object schema = stringProp("Группа дел (id). Сейчас: " + named + ". Можно передать и название группы.");
  schema["enum"] = std::move(ids);
  return schema;
}

json::array LocalCatalogue::tools() const {
  return {
      tool("murvel_overview",
           "Сводка по всем открытым задачам владельца по всем группам дел. Начинайте с него, когда спрашивают «что "
           "у меня осталось»."),
      tool("list_tasks",
           "Список задач с фильтром по списку и статусу. status=done — журнал выполненных с датами постановки и "
           "закрытия.",
           {{"list", listEnum()}, {"status", enumProp({"open", "done", "all"}, "По умолчанию open")}}),
      tool("add_task", "Добавить задачу. Название короткое, подробности кладите в notes.",
           {{"title", stringProp("Короткое название")},
            {"notes", stringProp("Подробное описание, если нужно")},
            {"list", listEnum()},
            {"deadline", deadlineSchema_}},
           {"title", "list"}),
      tool("update_task",
           "Изменить название, описание, группу или срок задачи (например, перенести в другую группу или сдвинуть "
           "дедлайн).",
           {{"task", taskRef_},
            {"title", stringProp()},
            {"notes", stringProp()},
            {"list", listEnum()},
            {"deadline", deadlineSchema_}},
           {"task"}),
      tool("due_tasks",
           "Задачи со сроками: просроченные, на сегодня и ближайшие. Для вопросов «что горит», «что просрочено», "
           "«что на сегодня».",
           {{"days", intProp("Сколько дней вперёд смотреть (по умолчанию 7)")}}),
      tool("complete_task", "Отметить задачу выполненной.", {{"task", taskRef_}}, {"task"}),
      tool("reopen_task", "Вернуть выполненную задачу в работу.", {{"task", taskRef_}}, {"task"}),
      tool("delete_task", "Удалить задачу насовсем. Для сделанных задач лучше complete_task.", {{"task", taskRef_}},
           {"task"}),
      tool("export_tasks", "Выгрузить задачи целиком в Markdown или JSON.",
           {{"format", enumProp({"markdown", "json"}, "По умолчанию markdown")},
            {"include_done", boolProp("Включать выполненные (по умолчанию да)")}}),
      tool("list_groups", "Группы дел (вкладки в приложении) и сколько в них открытых задач."),
      tool("add_group", "Создать новую группу дел (вкладку).",
           {{"title", stringProp("Название группы")},
            {"symbol", stringProp("Необязательно: значок SF Symbols, например folder.fill, house.fill, cart.fill")}},
           {"title"}),
      tool("rename_group", "Переименовать группу дел.", {{"group", groupRef_}, {"title", stringProp()}},
           {"group", "title"}),
      tool("delete_group", "Удалить пустую группу дел. Группу с задачами удалить нельзя.", {{"group", groupRef_}},
           {"group"}),
  };
}

}  // namespace murvel
