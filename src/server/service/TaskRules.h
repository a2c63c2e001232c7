// The life of a shared task: which action may be taken in which state, by whom, and what it
// changes. One table, so that the rules read the same here and in the tests.
//
//   pending  --accept (assignee)-->  accepted --done (assignee)--> done --confirm (creator)--> confirmed
//   pending  --decline (assignee)--> declined
//   done, confirmed --reopen (creator)--> accepted;  declined --reopen (creator)--> pending
#pragma once

#include "server/store/ServiceStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace murvel::server {

enum class TaskRole { creator, assignee };

struct TaskTransition {
  std::string_view action;
  std::string_view from;
  TaskRole who;
  std::string_view to;
  std::string_view historyKind;  // in the service's own (Russian) vocabulary
};

/// The five action names the service knows.
bool isTaskAction(std::string_view action);

/// Applies `action` by a party of the task in role `role` at time `now` with `comment` (empty:
/// none), or throws ServiceError 409 with the reason; an unknown action is 404. Returns the
/// history kind of the change. The task's seq and updated_at are the caller's.
std::string_view applyTaskAction(TaskRow& task, std::string_view action, TaskRole role, const std::string& comment,
                                 const std::string& now);

}  // namespace murvel::server
