// The handlers of the group tools (the tabs of the companion application) and of the export of
// all tasks as Markdown or JSON.
#pragma once

#include "core/store/TaskRepository.h"
#include "core/text/Json.h"
#include "tools/local/TaskRenderer.h"

#include <string>

namespace murvel {

class GroupTools {
 public:
  GroupTools(TaskRepository& repo, const TaskRenderer& renderer) : repo_(repo), renderer_(renderer) {}

  std::string listGroups(const json::object& arguments);
  std::string addGroup(const json::object& arguments);
  std::string renameGroup(const json::object& arguments);
  std::string deleteGroup(const json::object& arguments);

  /// "format": "json" gives {"tasks": [...]} pretty-printed, in task-file order; any other text,
  /// or none, gives Markdown by group. "include_done": false leaves finished tasks out.
  std::string exportTasks(const json::object& arguments);

 private:
  std::string markdown(const std::vector<TaskItem>& tasks, Instant now) const;

  TaskRepository& repo_;
  const TaskRenderer& renderer_;
};

}  // namespace murvel
