// One personal task as the task file stores it.
#pragma once

#include "core/model/DueState.h"
#include "core/model/RecordHash.h"
#include "core/model/TaskList.h"
#include "core/text/Time.h"

#include <cstddef>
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

/// Over every stored field (see RecordHash).
inline std::size_t hashValue(const TaskItem& task) {
  return FieldHasher()
      .add(task.id)
      .add(task.title)
      .add(task.notes)
      .add(task.list)
      .add(task.isDone)
      .add(task.createdAt)
      .add(task.updatedAt)
      .add(task.completedAt)
      .add(task.deadline)
      .add(task.deadlineHasTime)
      .value();
}

}  // namespace murvel
