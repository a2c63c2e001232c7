// The process-wide group registry: the groups as last read from or written to the task file.
//
// Many places need the groups without reading the file (the tool catalogue, the parsing of a
// group name, the renderers). The repository refreshes the registry on every successful read of
// the task file and after every group change; nothing else sets it. Any thread may use it: each
// call copies the list under a mutex and works on the copy, never holding the lock while it
// searches.
#pragma once

#include "core/model/TaskGroup.h"
#include "core/model/TaskItem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel {

class TaskGroups {
 public:
  TaskGroups() = delete;

  /// "work" «Работа» briefcase.fill, then "personal" «Личное» heart.fill.
  static const std::vector<TaskGroup>& defaults();
  /// The sixteen icon names offered for groups. Nothing checks a group's symbol against them.
  static const std::vector<std::string>& symbols();

  /// A copy of the groups in display order; never empty.
  static std::vector<TaskGroup> current();
  /// Replaces the groups; an empty list stores the defaults.
  static void setCurrent(std::vector<TaskGroup> groups);

  /// The first group whose id equals `id` exactly (case-sensitive).
  static std::optional<TaskGroup> group(std::string_view id);

  /// The groups rebuilt for a file that stores none: the defaults, then «Варб» if a task uses
  /// "varb", then every other id the tasks use (sorted), titled by its id. Leaves `current` alone.
  static std::vector<TaskGroup> legacy(const std::vector<TaskItem>& tasks);
};

}  // namespace murvel
