// "export_tasks": every task at once, as Markdown by group or as JSON.
#include "core/text/JsonLenient.h"
#include "tools/local/LocalHandlers.h"
#include "tools/local/LocalRecords.h"
#include "tools/local/TaskExport.h"

namespace murvel {

// Loads the tasks once, filters them, then builds the structured record and the Markdown or JSON
// text from that same list and moment, so both parts of the reply agree.
ToolReply exportTasks(LocalTools& tools, const json::object& arguments) {
  const Instant now = tools.now();
  std::vector<TaskItem> tasks = tools.repo.load();
  // Only an explicit false drops finished tasks; an absent include_done is not equal to false and
  // keeps them.
  if (json::optBool(arguments, "include_done") == false)
    std::erase_if(tasks, [](const TaskItem& t) { return t.isDone; });

  RecordWriter structured = records::exported(tasks, now);
  if (json::optString(arguments, "format").value_or("markdown") != "json")
    return {exportMarkdown(tools.renderer, tasks, now), std::move(structured)};
  return {exportJson(tasks, now), std::move(structured)};
}

}  // namespace murvel
