// One task group: a tab of the companion application.
#pragma once

#include <boost/container_hash/hash.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace murvel {

struct TaskGroup {
  std::string id;      ///< stable; the value stored in each task's `list`
  std::string title;   ///< display name, "Работа"
  std::string symbol;  ///< icon name, "briefcase.fill"

  bool operator==(const TaskGroup&) const = default;
};

}  // namespace murvel

template <>
struct std::hash<murvel::TaskGroup> {
  std::size_t operator()(const murvel::TaskGroup& group) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, group.id);
    boost::hash_combine(seed, group.title);
    boost::hash_combine(seed, group.symbol);
    return seed;
  }
};
