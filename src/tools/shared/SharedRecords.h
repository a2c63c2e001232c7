// The structured results of the shared-task tools that return data, and their output schemas.
// Each record is built from the synchronised state the text is rendered from.
//
// A shared task: "id" (whole) and "shortId" (as the lines show it), "title", "notes",
// "direction" ("incoming" when given to the owner), "counterpart" (the other person), "status"
// as the service names it and "statusTitle" as the text shows it, "needsMe", the service's
// "deadline" text with "deadlineHasTime", "closeComment" / "declineReason" when present,
// "createdAt" and "attachments"; the detail adds "history".
#pragma once

#include "core/remote/RemoteRecords.h"
#include "core/text/Json.h"

#include <vector>

namespace murvel::records {

json::object sharedTask(const RemoteTask& task);
/// The task with its history, as shared_task shows it.
json::object sharedTaskDetail(const RemoteTask& task);
/// {"contactId", "status" ("active", "pending" or "incoming"), "username", "displayName",
/// "friendId", "folder", "iCanAssign", "theyCanAssign"}.
json::object contact(const RemoteContact& contact);
/// {"username", "displayName", "friendId"}.
json::object person(const RemoteUser& user);

/// {"waiting": [...], "others": [...]}: what waits for the owner, and the rest.
json::object sharedOverviewOutput();
/// {"me"?, "friends": [...]}.
json::object friendsOutput();
/// {"task"}: the detail.
json::object sharedTaskOutput();

}  // namespace murvel::records
