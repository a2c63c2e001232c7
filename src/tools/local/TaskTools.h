// The handlers of the eight task tools: the overview, listing, adding, changing, the deadlines
// view, completing, reopening and deleting. Each takes the tool's arguments and gives the Russian
// result text (with its structured record where the tool returns data), or fails with a
// ToolError for its arguments or the repository's own error.
#pragma once

#include "core/store/TaskRepository.h"
#include "core/text/Json.h"
#include "tools/ToolReply.h"
#include "tools/local/TaskRenderer.h"

#include <string>

namespace murvel {

class TaskTools {
 public:
  TaskTools(TaskRepository& repo, const TaskRenderer& renderer) : repo_(repo), renderer_(renderer) {}

  ToolReply overview(const json::object& arguments);
  ToolReply listTasks(const json::object& arguments);
  ToolReply addTask(const json::object& arguments);
  ToolReply updateTask(const json::object& arguments);
  ToolReply dueTasks(const json::object& arguments);
  ToolReply completeTask(const json::object& arguments) { return setDone(arguments, true); }
  ToolReply reopenTask(const json::object& arguments) { return setDone(arguments, false); }
  ToolReply deleteTask(const json::object& arguments);

 private:
  ToolReply setDone(const json::object& arguments, bool done);

  TaskRepository& repo_;
  const TaskRenderer& renderer_;
};

}  // namespace murvel
