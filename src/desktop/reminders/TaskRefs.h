// Tasks read where another part keeps them (the window's snapshot), so that the reminders of ten
// thousand tasks do not hold a second copy of every record.
#pragma once

#include "core/model/TaskItem.h"

#include <memory>
#include <vector>

namespace murvel::desktop {

struct TaskRefs {
  std::shared_ptr<const void> owner;    ///< keeps what `items` point to alive
  std::vector<const TaskItem*> items;  ///< in the file's order

  /// Refs that own `tasks` themselves.
  static TaskRefs owning(std::vector<TaskItem> tasks);
};

/// Pointers to each of `tasks`, in order; valid as long as `tasks` is not changed.
std::vector<const TaskItem*> pointersTo(const std::vector<TaskItem>& tasks);

}  // namespace murvel::desktop
