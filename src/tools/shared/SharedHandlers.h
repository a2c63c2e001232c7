// The branches of the shared-task tools, one function per tool. Each gets the client made for
// this call and the tool's arguments, begins with a full synchronisation (send_task checks its
// required arguments first), runs every remote operation through `blocking`, and returns the
// text for the assistant (with the structured record of the tools that return data). Errors of the
// client pass through unchanged.
#pragma once

#include "core/remote/MurvelAPI.h"
#include "core/text/Json.h"
#include "tools/ToolReply.h"

#include <functional>
#include <string>

namespace murvel {

/// Synchronises, then finds the task that the "task" argument names (absent reads as "").
RemoteTask namedSharedTask(MurvelAPI& api, const json::object& arguments);

// Bearings: the shared tasks, and the friends.
ToolReply sharedOverview(MurvelAPI& api, const json::object& arguments);
ToolReply friendsList(MurvelAPI& api, const json::object& arguments);
/// The same view, each incoming request followed by " — " and `acceptHint` of its contact (the
/// tool's hint: "подтвердить можно в приложении").
ToolReply friendsList(MurvelAPI& api, const std::function<std::string(const RemoteContact&)>& acceptHint);

// Putting something on the server: a new task for a friend, a file for a task.
ToolReply sendTask(MurvelAPI& api, const json::object& arguments);
ToolReply attachFile(MurvelAPI& api, const json::object& arguments);

// One existing task: its detail, an action, a comment.
ToolReply sharedTaskDetail(MurvelAPI& api, const json::object& arguments);
ToolReply sharedAction(MurvelAPI& api, const json::object& arguments);
ToolReply sharedComment(MurvelAPI& api, const json::object& arguments);

// Attachments to disk.
ToolReply downloadAttachment(MurvelAPI& api, const json::object& arguments);

}  // namespace murvel
