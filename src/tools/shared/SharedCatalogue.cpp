/*
 * Writes out what a client is told about the shared-task tools: name, description, argument
 * schemas and the names of required arguments. sharedToolDescriptors assembles the list through
 * the schema helpers, and five entries take their "task" argument from sharedTaskRef, so a task
 * reference is worded the same way in each. The handlers read their arguments on their own:
 * sendTask, for one, still checks friend and title itself.
 */
#include "tools/shared/SharedCatalogue.h"

#include "tools/ToolSchema.h"

namespace murvel {

using namespace schema;

// Built on the first call and shared afterwards; a function-local static makes that first call
// thread-safe and keeps the reference good until the program ends. The text speaks of 8 characters
// because shortId shows that many, though resolveShared accepts the start of an id from 6.
const json::object& sharedTaskRef() {
  static const json::object ref =
      stringProperty("id общей задачи (можно первые 8 символов) или однозначный кусок названия");
  return ref;
}

// kTable describes the same tools in the same order with the same descriptions and arguments, so a
// change of wording or of an argument belongs in both.
json::array sharedToolDescriptors() {
  return {
      tool("shared_overview",
           "Общие задачи с друзьями (сервер Murvel): что ждёт действия владельца, что в работе у друзей. "
           "Начинайте с него для вопросов про задачи друзьям/от друзей.",
           {{"include_closed", booleanProperty("Показать и закрытые (по умолчанию нет)")}}),
      tool("friends",
           "Друзья владельца в Murvel: имена, ID, папки, можно ли им ставить задачи; входящие запросы в друзья; "
           "ID самого владельца."),
      tool("send_task", "Поставить задачу другу (она упадёт ему в общую папку). Можно сразу приложить файлы с диска.",
           {{"friend", stringProperty("Имя друга, его логин или ID («K7MQ-2XPA»)")},
            {"title", stringProperty()},
            {"notes", stringProperty()},
            {"deadline", stringProperty("Срок: «завтра», «2026-12-12», «2026-12-12 15:00»")},
            {"files", arrayProperty(stringProperty(), "Абсолютные пути к файлам для вложения")}},
           {"friend", "title"}),
      tool("shared_task",
           "Подробно об общей задаче: описание, статус, комментарий закрытия, вложения (с их id) и вся история с "
           "комментариями.",
           {{"task", sharedTaskRef()}}, {"task"}),
      tool("shared_action",
           "Действие с общей задачей. accept/decline/done — для задач, поставленных владельцу (decline и done "
           "требуют comment: причина / как закрыта). confirm/reopen — для задач, которые владелец поставил другу.",
           {{"task", sharedTaskRef()},
            {"action", enumProperty({"accept", "decline", "done", "confirm", "reopen"})},
            {"comment", stringProperty()}},
           {"task", "action"}),
      tool("shared_comment", "Написать комментарий в общую задачу (увидят оба).",
           {{"task", sharedTaskRef()}, {"text", stringProperty()}}, {"task", "text"}),
      tool("attach_file", "Приложить файл с диска к общей задаче (до 100 МБ).",
           {{"task", sharedTaskRef()}, {"path", stringProperty("Абсолютный путь к файлу")}}, {"task", "path"}),
      tool("download_attachment",
           "Скачать вложение общей задачи на диск и вернуть путь к файлу (дальше его можно прочитать). По умолчанию "
           "в ~/Downloads/Murvel.",
           {{"task", sharedTaskRef()},
            {"file", stringProperty("id вложения или часть имени файла; если не указать — все вложения задачи")},
            {"folder", stringProperty("Куда сохранить (абсолютный путь)")}},
           {"task"}),
  };
}

}  // namespace murvel
