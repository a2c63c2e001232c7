// The group tools: the groups are the tabs of the companion application.
#include <algorithm>

#include "core/model/TaskGroups.h"
#include "core/text/JsonLenient.h"
#include "core/text/JsonWriters.h"
#include "tools/ToolError.h"
#include "tools/local/ArgumentReaders.h"
#include "tools/local/LocalHandlers.h"
#include "tools/local/LocalRecords.h"

namespace murvel {

// Turns the JSON arguments of the group tools into repository calls and the results into Russian
// reply text. Listing also returns a structured record, while the three changing handlers return
// text alone. Those three read their required arguments before touching the repository, then word
// the reply from the group it hands back.
ToolReply listGroups(LocalTools& tools, const json::object&) {
  const std::vector<TaskItem> tasks = tools.repo.load();
  std::string text;
  json::array groups;
  for (const TaskGroup& group : TaskGroups::current()) {
    // Matches by id, never by title, and scans the tasks once per group. A group without open
    // tasks still gets its line, with 0; a task whose id fits no current group is counted nowhere.
    const auto open = std::count_if(tasks.begin(), tasks.end(),
                                    [&](const TaskItem& t) { return !t.isDone && t.list.rawValue == group.id; });
    if (!text.empty()) text += "\n";
    text += "• " + group.title + " (id: " + group.id + ") — открыто " + std::to_string(open);
    groups.push_back(records::group(group, open));
  }
  return {std::move(text), {{"groups", std::move(groups)}}};
}

ToolReply addGroup(LocalTools& tools, const json::object& arguments) {
  const std::string title = requireString(arguments, "title", "Нужно поле title.");
  const std::string symbol = json::optString(arguments, "symbol").value_or("folder.fill");
  const TaskGroup group = tools.repo.addGroup(title, symbol);
  return "Группа создана: «" + group.title + "» (id: " + group.id + ")";
}

ToolReply renameGroup(LocalTools& tools, const json::object& arguments) {
  const std::optional<std::string> group = json::optString(arguments, "group"), title = json::optString(arguments, "title");
  // Both arguments are read first so that one message covers either being absent.
  if (!group || !title) throw ToolError("Нужны поля group и title.");
  const TaskGroup changed = tools.repo.updateGroup(*group, title, std::nullopt);
  return "Группа переименована: «" + changed.title + "» (id: " + changed.id + ")";
}

ToolReply deleteGroup(LocalTools& tools, const json::object& arguments) {
  const std::string group = requireString(arguments, "group", "Нужно поле group.");
  // The argument may be an id or a title, so the reply takes its title from the returned group.
  const TaskGroup removed = tools.repo.deleteGroup(group);
  return "Группа удалена: «" + removed.title + "»";
}

}  // namespace murvel
