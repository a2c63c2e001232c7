#include "tools/local/GroupTools.h"

#include "core/model/TaskGroups.h"
#include "core/text/JsonLenient.h"
#include "core/text/JsonWriters.h"
#include "tools/ToolError.h"
#include "tools/local/LocalRecords.h"
#include "tools/local/ToolArguments.h"

#include <algorithm>
#include <iterator>

namespace murvel {

ToolReply GroupTools::listGroups(const json::object&) {
  const std::vector<TaskItem> tasks = repo_.load();
  std::string text;
  json::array groups;
  for (const TaskGroup& group : TaskGroups::current()) {
    const auto open = std::count_if(tasks.begin(), tasks.end(),
                                    [&](const TaskItem& t) { return !t.isDone && t.list.rawValue == group.id; });
    if (!text.empty()) text += "\n";
    text += "• " + group.title + " (id: " + group.id + ") — открыто " + std::to_string(open);
    groups.push_back(records::group(group, open));
  }
  return {std::move(text), {{"groups", std::move(groups)}}};
}

ToolReply GroupTools::addGroup(const json::object& arguments) {
  const std::string title = requireString(arguments, "title", "Нужно поле title.");
  const std::string symbol = json::optString(arguments, "symbol").value_or("folder.fill");
  const TaskGroup group = repo_.addGroup(title, symbol);
  return "Группа создана: «" + group.title + "» (id: " + group.id + ")";
}

ToolReply GroupTools::renameGroup(const json::object& arguments) {
  const std::optional<std::string> group = json::optString(arguments, "group"), title = json::optString(arguments, "title");
  if (!group || !title) throw ToolError("Нужны поля group и title.");
  const TaskGroup changed = repo_.updateGroup(*group, title, std::nullopt);
  return "Группа переименована: «" + changed.title + "» (id: " + changed.id + ")";
}

ToolReply GroupTools::deleteGroup(const json::object& arguments) {
  const std::string group = requireString(arguments, "group", "Нужно поле group.");
  const TaskGroup removed = repo_.deleteGroup(group);
  return "Группа удалена: «" + removed.title + "»";
}

ToolReply GroupTools::exportTasks(const json::object& arguments) {
  const Instant now = currentInstant();
  std::vector<TaskItem> tasks = repo_.load();
  if (json::optBool(arguments, "include_done") == false)
    std::erase_if(tasks, [](const TaskItem& t) { return t.isDone; });

  json::object structured{{"tasks", records::tasks(tasks, now)}};
  if (json::optString(arguments, "format").value_or("markdown") != "json") return {markdown(tasks, now), std::move(structured)};
  json::array items;
  for (const TaskItem& task : tasks) items.push_back(TaskRenderer::json(task, now));
  return {json::pretty(json::object{{"tasks", std::move(items)}}), std::move(structured)};
}

std::string GroupTools::markdown(const std::vector<TaskItem>& tasks, Instant now) const {
  std::string text = "# Задачи Murvel\n\n";
  for (const TaskList& list : TaskList::allCases()) {
    text += "## " + list.title() + "\n\n";
    std::vector<TaskItem> items;
    std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(items),
                 [&](const TaskItem& t) { return t.list == list; });
    if (items.empty()) {
      text += "_пусто_\n\n";
      continue;
    }
    sortExportOrder(items, now);
    for (const TaskItem& item : items) {
      // Unlike a task line, the export shows a completion time whenever the record has one.
      text += std::string("- [") + (item.isDone ? "x" : " ") + "] **" + item.title + "** `" + item.id +
              "` — поставлена " + renderer_.day(item.createdAt);
      if (item.completedAt) text += ", закрыта " + renderer_.day(*item.completedAt);
      if (const std::optional<std::string> deadline = renderer_.deadlineText(item, now)) text += ", " + *deadline;
      text += "\n";
      if (!item.notes.empty()) text += indented(item.notes, "  ") + "\n";
    }
    text += "\n";
  }
  return text;
}

}  // namespace murvel
