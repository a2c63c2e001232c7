// Building a snapshot from the task file's records with the task tools' own sections and labels.
#include "desktop/presentation/Snapshot.h"

#include "core/text/Calendar.h"

#include <algorithm>
#include <chrono>
#include <compare>

namespace murvel::desktop {

// The returned reference points into the heap block owned by labels_, which is filled through a
// const row without any locking.
TaskRow::Labels& TaskRow::labels() const {
  if (!labels_) labels_ = std::make_unique<Labels>();
  return *labels_;
}

// The first call decides the answer: a later call with another snapshot would still get the cached
// state, so pass the snapshot that holds this row.
DueState TaskRow::state(const Snapshot& snapshot) const {
  std::optional<DueState>& state = labels().state;
  if (!state) state = item.dueState(snapshot.now);
  return *state;
}

const std::optional<std::string>& TaskRow::deadlineText(const Snapshot& snapshot) const {
  // The outer optional says whether the text was worked out, the inner one whether there is any; a
  // task without a deadline is thus asked about only once.
  std::optional<std::optional<std::string>>& text = labels().deadlineText;
  if (!text) text = snapshot.renderer->deadlineText(item, snapshot.now);
  return *text;
}

const std::string& TaskRow::line(const Snapshot& snapshot) const {
  std::optional<std::string>& line = labels().line;
  if (!line) line = snapshot.renderer->line(item, snapshot.now);
  return *line;
}

// The pointer leads into groups, so it is valid only as long as this snapshot is.
const GroupView* Snapshot::group(const std::string& id) const {
  const auto found = std::find_if(groups.begin(), groups.end(), [&](const GroupView& g) { return g.group.id == id; });
  return found == groups.end() ? nullptr : &*found;
}

Snapshot makeSnapshot(std::vector<TaskItem> tasks, const std::vector<TaskGroup>& groups,
                      std::shared_ptr<const TaskRenderer> renderer, Instant now) {
  Snapshot snapshot;
  snapshot.now = now;
  snapshot.renderer = std::move(renderer);
  std::vector<TaskList> lists;
  for (const TaskGroup& group : groups) lists.emplace_back(group.id);

  // The open order's key of each open task with a deadline, computed once (urgency needs
  // calendar work); the file position breaks ties, as the stable sort of "list_tasks" does.
  struct DueKey {
    // The defaulted comparison goes through the members in the order they are declared: urgency
    // first, then due moment, creation time and index. Reordering them changes which tasks reach
    // nextDue.
    DueState state;
    Instant due;
    Instant created;
    std::size_t index;
    auto operator<=>(const DueKey&) const = default;
  };
  std::vector<DueKey> due;
  // Keeps the earliest moment still ahead of now. For a task due at 15:00 with a time of day, the
  // candidates are 13:00 and just after 15:00: at 12:00 the first wins, at 14:00 it has passed and
  // the second is taken.
  const auto changesAt = [&](Instant moment) {
    if (moment > now && (!snapshot.nextChange || moment < *snapshot.nextChange)) snapshot.nextChange = moment;
  };
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const TaskItem& item = tasks[i];
    if (item.isDone || !item.deadline) continue;
    const Instant moment = *item.dueMoment();
    // Overdue one step after the due moment; "скоро" two hours before one with a time of day.
    changesAt(moment + std::chrono::milliseconds(1));
    if (item.hasDeadlineTime()) changesAt(moment - std::chrono::hours(2));
    const DueState state = item.dueState(now);
    if (state == DueState::overdue) ++snapshot.overdueCount;
    if (state == DueState::soon || state == DueState::today) ++snapshot.todayCount;
    due.push_back({state, moment, item.createdAt, i});
  }
  // "сегодня" and "завтра" move at midnight.
  if (!due.empty()) changesAt(calendar::addDays(calendar::startOfDay(now), 1));
  // Only the front that will be shown is put in order: of 12 due tasks the first 5 are sorted, of
  // 3 all are.
  const std::size_t shown = std::min(due.size(), kNextDueCount);
  std::partial_sort(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(shown), due.end());
  // Copies the tasks, and has to come before listSections() below, which takes the vector by move
  // and leaves the indexes in due without meaning.
  for (std::size_t i = 0; i < shown; ++i) snapshot.nextDue.emplace_back(tasks[due[i].index]);

  std::vector<ListSection> sections = listSections(std::move(tasks), lists, "all", now);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    GroupView view;
    // Pairs sections and groups by position, which relies on lists having been filled in the order
    // of groups.
    view.group = groups[i];
    view.open.reserve(sections[i].open.size());
    for (TaskItem& item : sections[i].open) view.open.push_back(TaskRow(std::move(item)));
    view.finished.reserve(sections[i].finished.size());
    for (TaskItem& item : sections[i].finished) view.finished.push_back(TaskRow(std::move(item)));
    snapshot.groups.push_back(std::move(view));
  }
  return snapshot;
}

// The snapshot must not be null. The refs hold pointers to the items inside it, which is why they
// carry the shared pointer along.
TaskRefs shownTasks(const SnapshotPtr& snapshot) {
  TaskRefs tasks{snapshot, {}};
  for (const GroupView& view : snapshot->groups) {
    for (const auto* rows : {&view.open, &view.finished})
      for (const TaskRow& row : *rows) tasks.items.push_back(&row.item);
  }
  return tasks;
}

}  // namespace murvel::desktop
