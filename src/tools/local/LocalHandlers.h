// The handlers of the local tools, one function per tool. Each takes the tool's arguments and
// gives the Russian result text (with its structured record where the tool returns data), or
// fails with a ToolError for its arguments or the repository's own error. The group registry is
// brought up to date with the task file before a handler runs.
#pragma once

#include "core/text/Json.h"
#include "tools/ToolReply.h"
#include "tools/local/LocalTools.h"

namespace murvel {

// Tasks: the overview, listing, adding, changing, the deadlines view, completing, reopening and
// deleting.
ToolReply overview(LocalTools& tools, const json::object& arguments);
ToolReply listTasks(LocalTools& tools, const json::object& arguments);
ToolReply addTask(LocalTools& tools, const json::object& arguments);
ToolReply updateTask(LocalTools& tools, const json::object& arguments);
ToolReply dueTasks(LocalTools& tools, const json::object& arguments);
ToolReply completeTask(LocalTools& tools, const json::object& arguments);
ToolReply reopenTask(LocalTools& tools, const json::object& arguments);
ToolReply deleteTask(LocalTools& tools, const json::object& arguments);

/// What "delete_task" says of the task it removed: "Удалено: [k3mf] Title".
std::string deletedText(const TaskItem& item);

// The groups (the tabs of the companion application).
ToolReply listGroups(LocalTools& tools, const json::object& arguments);
ToolReply addGroup(LocalTools& tools, const json::object& arguments);
ToolReply renameGroup(LocalTools& tools, const json::object& arguments);
ToolReply deleteGroup(LocalTools& tools, const json::object& arguments);

/// Every task at once. "format": "json" gives {"tasks": [...]} pretty-printed, in task-file
/// order; any other text, or none, gives Markdown by group. "include_done": false leaves
/// finished tasks out. Either way the structured record lists the exported tasks in task-file
/// order.
ToolReply exportTasks(LocalTools& tools, const json::object& arguments);

}  // namespace murvel
