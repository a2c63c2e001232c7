// The thirteen tools over personal tasks and groups share one thing per process: what their
// handlers work with in a call.
#pragma once

#include "core/store/TaskRepository.h"
#include "core/text/Time.h"
#include "tools/ToolTable.h"
#include "tools/local/ListingCache.h"
#include "tools/local/TaskRenderer.h"

namespace murvel {

class LocalTools {
 public:
  /// Creates the date formatters; reads no file.
  explicit LocalTools(TaskRepository& repository) : repo(repository) {}
  LocalTools(const LocalTools&) = delete;
  LocalTools& operator=(const LocalTools&) = delete;

  /// The moment by the repository's clock, so that a task's stamps and its shown urgency agree.
  Instant now() const { return repo.clock()(); }

  TaskRepository& repo;
  const TaskRenderer renderer;
  /// What list_tasks keeps between calls.
  ListingCache listings;
};

using LocalToolEntry = ToolEntry<LocalTools>;

}  // namespace murvel
