// The export texts shared by "export_tasks" and the desktop companion.
#include "tools/local/TaskExport.h"

#include "core/text/JsonWriters.h"

#include <algorithm>
#include <iterator>

namespace murvel {

// Walks the registry's groups and picks out each one's tasks, so sections follow registry order. A
// task whose list is not in allCases gets no line here, while exportJson writes every task.
std::string exportMarkdown(const TaskRenderer& renderer, const std::vector<TaskItem>& tasks, Instant now) {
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
    // Open tasks come before finished ones, then urgency, due moment and creation time decide.
    // Sorting moves the tasks about, hence the copies above.
    sortExportOrder(items, now);
    for (const TaskItem& item : items) {
      // Unlike a task line, the export shows a completion time whenever the record has one.
      text += std::string("- [") + (item.isDone ? "x" : " ") + "] **" + item.title + "** `" + item.id +
              "` — поставлена " + renderer.day(item.createdAt);
      if (item.completedAt) text += ", закрыта " + renderer.day(*item.completedAt);
      if (const std::optional<std::string> deadline = renderer.deadlineText(item, now)) text += ", " + *deadline;
      text += "\n";
      // Notes "a\nb" become "  a\n  b", which keeps each line inside its list item.
      if (!item.notes.empty()) text += indented(item.notes, "  ") + "\n";
    }
    text += "\n";
  }
  return text;
}

// Uses TaskRenderer::json, whose members ("list", "done", "overdue") differ from those of the
// structured task record.
std::string exportJson(const std::vector<TaskItem>& tasks, Instant now) {
  json::array items;
  for (const TaskItem& task : tasks) items.push_back(TaskRenderer::json(task, now));
  return json::pretty(json::object{{"tasks", std::move(items)}});
}

}  // namespace murvel
