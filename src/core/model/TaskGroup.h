// One task group: a tab of the companion application.
#pragma once

#include "core/model/RecordHash.h"

#include <cstddef>
#include <string>

namespace murvel {

struct TaskGroup {
  std::string id;      ///< stable; the value stored in each task's `list`
  std::string title;   ///< display name, "Работа"
  std::string symbol;  ///< icon name, "briefcase.fill"

  bool operator==(const TaskGroup&) const = default;
};

/// Over every stored field (see RecordHash).
inline std::size_t hashValue(const TaskGroup& group) {
  return FieldHasher().add(group.id).add(group.title).add(group.symbol).value();
}

}  // namespace murvel
