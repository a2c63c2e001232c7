// "export_tasks": every task at once, as Markdown by group or as JSON.
#include <algorithm>
#include <iterator>

#include "core/text/JsonLenient.h"
#include "core/text/JsonWriters.h"
#include "tools/local/ArgumentReaders.h"
#include "tools/local/LocalHandlers.h"
#include "tools/local/LocalRecords.h"

namespace murvel {

namespace {

// Markdown by group, each group in export order.
std::string markdown(const TaskRenderer& renderer, const std::vector<TaskItem>& tasks, Instant now) {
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
              "` — поставлена " + renderer.day(item.createdAt);
      if (item.completedAt) text += ", закрыта " + renderer.day(*item.completedAt);
      if (const std::optional<std::string> deadline = renderer.deadlineText(item, now)) text += ", " + *deadline;
      text += "\n";
      if (!item.notes.empty()) text += indented(item.notes, "  ") + "\n";
    }
    text += "\n";
  }
  return text;
}

}  // namespace

ToolReply exportTasks(LocalTools& tools, const json::object& arguments) {
  const Instant now = tools.now();
  std::vector<TaskItem> tasks = tools.repo.load();
  if (json::optBool(arguments, "include_done") == false)
    std::erase_if(tasks, [](const TaskItem& t) { return t.isDone; });

  RecordWriter structured = records::exported(tasks, now);
  if (json::optString(arguments, "format").value_or("markdown") != "json")
    return {markdown(tools.renderer, tasks, now), std::move(structured)};
  json::array items;
  for (const TaskItem& task : tasks) items.push_back(TaskRenderer::json(task, now));
  return {json::pretty(json::object{{"tasks", std::move(items)}}), std::move(structured)};
}

}  // namespace murvel
