// "shared_task", "shared_action" and "shared_comment": one existing shared task.
#include "core/text/JsonLenient.h"
#include "tools/ToolError.h"
#include "tools/shared/Blocking.h"
#include "tools/shared/SharedHandlers.h"
#include "tools/shared/SharedLines.h"
#include "tools/shared/SharedLookup.h"
#include "tools/shared/SharedRecords.h"

namespace murvel {

namespace {

template <class Item, class Render>
std::string block(const std::string& heading, const std::vector<Item>& items, Render render) {
  std::string text = "\n\n" + heading + ":";
  // Appended: GCC 12 takes "literal" + std::string for an overlapping copy (-Wrestrict).
  for (const Item& item : items) text.append("\n").append(render(item));
  return text;
}

}  // namespace

RemoteTask namedSharedTask(MurvelAPI& api, const json::object& arguments) {
  const SyncResponse sync = loadSync(api);
  return resolveShared(json::optString(arguments, "task").value_or(""), sync.tasks);
}

ToolReply sharedTaskDetail(MurvelAPI& api, const json::object& arguments) {
  const RemoteTask found = namedSharedTask(api, arguments);
  // Everything shown comes from the task as the server sends it now, with its history.
  const RemoteTask detail = blocking([&] { return api.task(found.id); });
  std::string text = sharedLine(detail) + "\n\nid: " + detail.id + "\nсоздана: " + detail.created_at;
  if (!detail.attachments.empty()) text += block("Вложения", detail.attachments, attachmentLine);
  if (detail.history && !detail.history->empty()) text += block("История", *detail.history, historyLine);
  return {std::move(text), {{"task", records::sharedTaskDetail(detail)}}};
}

ToolReply sharedAction(MurvelAPI& api, const json::object& arguments) {
  const RemoteTask task = namedSharedTask(api, arguments);
  const std::optional<std::string> action = json::optString(arguments, "action");
  if (!action) throw ToolError("Нужно поле action.");
  const std::string comment = json::optString(arguments, "comment").value_or("");
  // The server decides which actions and comments it accepts for this task.
  const RemoteTask updated = blocking([&] { return api.action(task.id, *action, comment); });
  return actionLine(updated);
}

ToolReply sharedComment(MurvelAPI& api, const json::object& arguments) {
  const RemoteTask task = namedSharedTask(api, arguments);
  const std::string comment = json::optString(arguments, "text").value_or("");
  blocking([&] { api.comment(task.id, comment); });
  return commentLine(task);
}

}  // namespace murvel
