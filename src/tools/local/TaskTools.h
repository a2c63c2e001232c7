// The handlers of the eight task tools: the overview, listing, adding, changing, the deadlines
// view, completing, reopening and deleting. Each takes the tool's arguments and gives the Russian
// result text, or fails with a ToolError for its arguments or the repository's own error.
#pragma once

#include "core/store/TaskRepository.h"
#include "core/text/Json.h"
#include "tools/local/TaskRenderer.h"

#include <string>

namespace murvel {

class TaskTools {
 public:
  TaskTools(TaskRepository& repo, const TaskRenderer& renderer) : repo_(repo), renderer_(renderer) {}

  std::string overview(const json::object& arguments);
  std::string listTasks(const json::object& arguments);
  std::string addTask(const json::object& arguments);
  std::string updateTask(const json::object& arguments);
  std::string dueTasks(const json::object& arguments);
  std::string completeTask(const json::object& arguments) { return setDone(arguments, true); }
  std::string reopenTask(const json::object& arguments) { return setDone(arguments, false); }
  std::string deleteTask(const json::object& arguments);

 private:
  std::string setDone(const json::object& arguments, bool done);

  TaskRepository& repo_;
  const TaskRenderer& renderer_;
};

}  // namespace murvel
