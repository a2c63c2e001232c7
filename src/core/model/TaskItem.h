// One personal task as the task file stores it.
#pragma once

#include "core/model/DueState.h"
#include "core/model/TaskList.h"
#include "core/text/Time.h"

#include <boost/container_hash/hash.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace murvel {

/// Kept by the operations, not checked on read: ids are unique, `deadlineHasTime` is present
/// exactly when `deadline` is, `completedAt` only for done tasks, `title` is not empty.
struct TaskItem {
  std::string id{};     ///< 4 characters, unique in the file
  std::string title{};  ///< stored trimmed
  std::string notes{};  ///< may be empty
  TaskList list{};      ///< the group the task belongs to
  bool isDone = false;
  Instant createdAt{};
  Instant updatedAt{};
  std::optional<Instant> completedAt{};  ///< only while done
  std::optional<Instant> deadline{};
  std::optional<bool> deadlineHasTime{};  ///< false: only the day counts

  /// True only when the deadline carries a time of day (the flag present and true).
  bool hasDeadlineTime() const { return murvel::hasDeadlineTime(deadlineHasTime); }
  /// When the deadline is due; nothing without a deadline.
  std::optional<Instant> dueMoment() const { return murvel::dueMoment(deadline, hasDeadlineTime()); }
  /// How urgent the task is at `now`.
  DueState dueState(Instant now) const { return murvel::dueState(isDone, deadline, hasDeadlineTime(), now); }

  bool operator==(const TaskItem&) const = default;
};

}  // namespace murvel

template <>
struct std::hash<murvel::TaskItem> {
  std::size_t operator()(const murvel::TaskItem& task) const noexcept {
    const auto ticks = [](std::optional<murvel::Instant> instant) {
      return instant ? std::optional(instant->time_since_epoch().count()) : std::nullopt;
    };
    std::size_t seed = 0;
    boost::hash_combine(seed, task.id);
    boost::hash_combine(seed, task.title);
    boost::hash_combine(seed, task.notes);
    boost::hash_combine(seed, task.list.rawValue);
    boost::hash_combine(seed, task.isDone);
    boost::hash_combine(seed, task.createdAt.time_since_epoch().count());
    boost::hash_combine(seed, task.updatedAt.time_since_epoch().count());
    boost::hash_combine(seed, ticks(task.completedAt));
    boost::hash_combine(seed, ticks(task.deadline));
    boost::hash_combine(seed, task.deadlineHasTime);
    return seed;
  }
};
