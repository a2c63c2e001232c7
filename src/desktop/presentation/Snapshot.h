// What the window shows of the task file at one moment: the groups as tabs, each with its tasks
// in the sections and order of "list_tasks", every label already rendered.
//
// A snapshot is built on the worker thread (rendering thousands of deadline labels is work the UI
// thread should not do) and handed to the models whole; it never changes afterwards.
#pragma once

#include "core/model/TaskGroup.h"
#include "core/model/TaskItem.h"
#include "core/text/Time.h"
#include "desktop/reminders/TaskRefs.h"
#include "tools/local/TaskRenderer.h"

#include <QMetaType>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murvel::desktop {

struct Snapshot;

/// One task as a row: the record and its labels as the task tools print them. The labels are
/// rendered on first use, so that a list of ten thousand renders only the rows on screen; the
/// rows of a snapshot are therefore read by one thread only (the one the snapshot was sent to).
class TaskRow {
 public:
  explicit TaskRow(TaskItem task) : item(std::move(task)) {}

  TaskItem item;

  /// The urgency at the snapshot's moment.
  DueState state(const Snapshot& snapshot) const;
  /// "срок 18 дек., 15:00 — завтра"; nothing without a deadline.
  const std::optional<std::string>& deadlineText(const Snapshot& snapshot) const;
  /// The task's whole "list_tasks" line, notes included.
  const std::string& line(const Snapshot& snapshot) const;

 private:
  // Made for the rows that are shown only: a row of ten thousand holds one pointer until then.
  struct Labels {
    std::optional<DueState> state;
    std::optional<std::optional<std::string>> deadlineText;
    std::optional<std::string> line;
  };
  Labels& labels() const;

  mutable std::unique_ptr<Labels> labels_;
};

/// One group (tab): its open tasks in the open order, then its finished ones, latest first.
struct GroupView {
  TaskGroup group;
  std::vector<TaskRow> open, finished;
};

struct Snapshot {
  Instant now{};
  std::shared_ptr<const TaskRenderer> renderer;  ///< the labels' renderer (thread-safe)
  std::vector<GroupView> groups;  ///< in the registry's display order
  std::size_t overdueCount = 0;   ///< open tasks past their due moment, in any group
  std::size_t todayCount = 0;     ///< open tasks due later today (soon included)
  std::vector<TaskRow> nextDue;   ///< the first open tasks with a deadline, most urgent first
  /// The first moment after `now` at which a label or urgency may change (a task becomes due or
  /// "скоро", a day starts); nothing when no open task has a deadline.
  std::optional<Instant> nextChange;

  /// The view of the group with this id; nothing when there is none.
  const GroupView* group(const std::string& id) const;
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

/// Every task the snapshot shows, open and finished, in tab order, read in place (the refs keep
/// the snapshot alive).
TaskRefs shownTasks(const SnapshotPtr& snapshot);

/// How many tasks nextDue holds at most.
inline constexpr std::size_t kNextDueCount = 5;

/// The snapshot of `tasks` for `groups` at `now`, through the same sections, orders and labels as
/// "list_tasks" (tasks of a group that does not exist are not shown, as there).
Snapshot makeSnapshot(std::vector<TaskItem> tasks, const std::vector<TaskGroup>& groups,
                      std::shared_ptr<const TaskRenderer> renderer, Instant now);

}  // namespace murvel::desktop

Q_DECLARE_METATYPE(murvel::desktop::SnapshotPtr)
