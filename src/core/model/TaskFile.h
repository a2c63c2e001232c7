// The root record of the task file, "tasks.json".
#pragma once

#include "core/model/TaskGroup.h"
#include "core/model/TaskItem.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace murvel {

struct TaskFile {
  std::int64_t version = 2;                      ///< any version is read; this program always writes 2
  std::vector<TaskItem> tasks;                   ///< in the order they were added
  std::optional<std::vector<TaskGroup>> groups;  ///< absent in files from before groups existed

  bool operator==(const TaskFile&) const = default;
};

}  // namespace murvel
