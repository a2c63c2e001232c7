// The handlers of the group tools (the tabs of the companion application) and of the export of
// all tasks as Markdown or JSON.
#pragma once

#include "core/store/TaskRepository.h"
#include "core/text/Json.h"
#include "tools/ToolReply.h"
#include "tools/local/TaskRenderer.h"

#include <string>

namespace murvel {

class GroupTools {
 public:
  GroupTools(TaskRepository& repo, const TaskRenderer& renderer) : repo_(repo), renderer_(renderer) {}

  ToolReply listGroups(const json::object& arguments);
  ToolReply addGroup(const json::object& arguments);
  ToolReply renameGroup(const json::object& arguments);
  ToolReply deleteGroup(const json::object& arguments);

  /// "format": "json" gives {"tasks": [...]} pretty-printed, in task-file order; any other text,
  /// or none, gives Markdown by group. "include_done": false leaves finished tasks out. Either
  /// way the structured record lists the exported tasks in task-file order.
  ToolReply exportTasks(const json::object& arguments);

 private:
  std::string markdown(const std::vector<TaskItem>& tasks, Instant now) const;

  TaskRepository& repo_;
  const TaskRenderer& renderer_;
};

}  // namespace murvel
