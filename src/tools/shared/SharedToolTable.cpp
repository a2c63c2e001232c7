/*
 * Ties each shared-task tool's name to the function that builds its descriptor and to the handler
 * that runs it. The table itself is a compile-time constant, while the JSON of a descriptor is
 * made only when its builder is called with a name. Readers get the table as a span through
 * sharedToolTable. The three tools marked kRemoteRead also declare an output schema from records,
 * which has to match the structured part of what their handlers return.
 */
#include "tools/shared/SharedToolTable.h"

#include <array>

#include "tools/ToolSchema.h"
#include "tools/shared/SharedHandlers.h"
#include "tools/shared/SharedRecords.h"

namespace murvel {

using namespace schema;

namespace {

// Every change on the service is a new thing there (a task, a history entry, a file) or a step of
// a task's state that the service refuses to take twice; a download saves a new copy each time.
constexpr Behaviour kRemoteChange{.readOnly = false, .destructive = false, .idempotent = false, .openWorld = true};

// The size is written out: a ninth entry without raising it would not compile, while removing one
// without lowering it would leave an empty entry at the end. The lambdas capture nothing, which
// lets them stand in a constant table.
constexpr std::array<SharedToolEntry, 8> kTable{{
    {"shared_overview",
     [](std::string_view name) {
       // The empty braces after the properties mean that no argument is required; sharedOverview
       // reads an absent include_closed as false.
       return tool(name, "Общие задачи",
                   "Общие задачи с друзьями (сервер Murvel): что ждёт действия владельца, что в работе у друзей. "
                   "Начинайте с него для вопросов про задачи друзьям/от друзей.",
                   kRemoteRead, {{"include_closed", booleanProperty("Показать и закрытые (по умолчанию нет)")}}, {},
                   records::sharedOverviewOutput());
     },
     sharedOverview},
    {"friends",
     [](std::string_view name) {
       // Takes no arguments, so both lists are empty, but they must be there to hold the place
       // before the output schema. The handler below has two overloads, and the type of the
       // table's field picks the one that takes the arguments.
       return tool(name, "Друзья",
                   "Друзья владельца в Murvel: имена, ID, папки, можно ли им ставить задачи; входящие запросы в "
                   "друзья; ID самого владельца.",
                   kRemoteRead, {}, {}, records::friendsOutput());
     },
     friendsList},
    {"send_task",
     [](std::string_view name) {
       // The required names are the two that sendTask insists on; it reads absent notes as empty
       // text and treats absent files as none.
       return tool(name, "Поставить задачу другу",
                   "Поставить задачу другу (она упадёт ему в общую папку). Можно сразу приложить файлы с диска.",
                   kRemoteChange,
                   {{"friend", stringProperty("Имя друга, его логин или ID («K7MQ-2XPA»)")},
                    {"title", stringProperty()},
                    {"notes", stringProperty()},
                    {"deadline", stringProperty("Срок: «завтра», «2026-12-12», «2026-12-12 15:00»")},
                    {"files", arrayProperty(stringProperty(), "Абсолютные пути к файлам для вложения")}},
                   {"friend", "title"});
     },
     sendTask},
    {"shared_task",
     [](std::string_view name) {
       // The output schema is the detailed one, the plain task plus its history.
       return tool(name, "Общая задача подробно",
                   "Подробно об общей задаче: описание, статус, комментарий закрытия, вложения (с их id) и вся "
                   "история с комментариями.",
                   kRemoteRead, {{"task", sharedTaskRef()}}, {"task"}, records::sharedTaskOutput());
     },
     sharedTaskDetail},
    {"shared_action",
     [](std::string_view name) {
       // The comment is not among the required names because only decline and done need it; the
       // description tells the caller so.
       return tool(name, "Действие с общей задачей",
                   "Действие с общей задачей. accept/decline/done — для задач, поставленных владельцу (decline и "
                   "done требуют comment: причина / как закрыта). confirm/reopen — для задач, которые владелец "
                   "поставил другу.",
                   kRemoteChange,
                   {{"task", sharedTaskRef()},
                    {"action", enumProperty({"accept", "decline", "done", "confirm", "reopen"})},
                    {"comment", stringProperty()}},
                   {"task", "action"});
     },
     sharedAction},
    {"shared_comment",
     [](std::string_view name) {
       return tool(name, "Комментарий к общей задаче", "Написать комментарий в общую задачу (увидят оба).",
                   kRemoteChange, {{"task", sharedTaskRef()}, {"text", stringProperty()}}, {"task", "text"});
     },
     sharedComment},
    {"attach_file",
     [](std::string_view name) {
       // Both arguments are required here, though attachFile reads an absent path as empty text
       // and leaves the refusal to uploadableFile.
       return tool(name, "Приложить файл", "Приложить файл с диска к общей задаче (до 100 МБ).", kRemoteChange,
                   {{"task", sharedTaskRef()}, {"path", stringProperty("Абсолютный путь к файлу")}}, {"task", "path"});
     },
     attachFile},
    {"download_attachment",
     [](std::string_view name) {
       // Only the task is required: without a file name all its attachments are meant, and without
       // a folder the default one named in the text.
       return tool(
           name, "Скачать вложение",
           "Скачать вложение общей задачи на диск и вернуть путь к файлу (дальше его можно прочитать). По "
           "умолчанию в ~/Downloads/Murvel.",
           kRemoteChange,
           {{"task", sharedTaskRef()},
            {"file", stringProperty("id вложения или часть имени файла; если не указать — все вложения задачи")},
            {"folder", stringProperty("Куда сохранить (абсолютный путь)")}},
           {"task"});
     },
     downloadAttachment},
}};

}  // namespace

// Made once, on the first call, and shared by the five builders above that take a task; it is
// handed out as const, so no caller can alter the wording for the others.
const json::object& sharedTaskRef() {
  static const json::object ref =
      stringProperty("id общей задачи (можно первые 8 символов) или однозначный кусок названия");
  return ref;
}

// The span owns nothing; it stays valid for the whole run because kTable has static storage.
std::span<const SharedToolEntry> sharedToolTable() { return kTable; }

}  // namespace murvel
