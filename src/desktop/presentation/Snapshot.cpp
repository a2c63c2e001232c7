// Building a snapshot from the task file's records with the task tools' own sections and labels.
#include "desktop/presentation/Snapshot.h"

#include "core/text/Calendar.h"

#include <algorithm>
#include <chrono>

namespace murvel::desktop {

namespace {

TaskRow makeRow(TaskItem item, const TaskRenderer& renderer, Instant now) {
  TaskRow row{.item = {}, .state = item.dueState(now), .deadlineText = renderer.deadlineText(item, now),
              .line = renderer.line(item, now)};
  row.item = std::move(item);
  return row;
}

}  // namespace

const GroupView* Snapshot::group(const std::string& id) const {
  const auto found = std::find_if(groups.begin(), groups.end(), [&](const GroupView& g) { return g.group.id == id; });
  return found == groups.end() ? nullptr : &*found;
}

Snapshot makeSnapshot(std::vector<TaskItem> tasks, const std::vector<TaskGroup>& groups, const TaskRenderer& renderer,
                      Instant now) {
  Snapshot snapshot;
  snapshot.now = now;
  std::vector<TaskList> lists;
  for (const TaskGroup& group : groups) lists.emplace_back(group.id);

  std::vector<TaskItem> due;
  const auto changesAt = [&](Instant moment) {
    if (moment > now && (!snapshot.nextChange || moment < *snapshot.nextChange)) snapshot.nextChange = moment;
  };
  for (const TaskItem& item : tasks) {
    if (item.isDone || !item.deadline) continue;
    const Instant moment = *item.dueMoment();
    // Overdue one step after the due moment; "скоро" two hours before one with a time of day.
    changesAt(moment + std::chrono::milliseconds(1));
    if (item.hasDeadlineTime()) changesAt(moment - std::chrono::hours(2));
    const DueState state = item.dueState(now);
    if (state == DueState::overdue) ++snapshot.overdueCount;
    if (state == DueState::soon || state == DueState::today) ++snapshot.todayCount;
    due.push_back(item);
  }
  // "сегодня" and "завтра" move at midnight.
  if (!due.empty()) changesAt(calendar::addDays(calendar::startOfDay(now), 1));
  sortOpenOrder(due, now);
  if (due.size() > kNextDueCount) due.resize(kNextDueCount);
  for (TaskItem& item : due) snapshot.nextDue.push_back(makeRow(std::move(item), renderer, now));

  std::vector<ListSection> sections = listSections(std::move(tasks), lists, "all", now);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    GroupView view;
    view.group = groups[i];
    view.open.reserve(sections[i].open.size());
    for (TaskItem& item : sections[i].open) view.open.push_back(makeRow(std::move(item), renderer, now));
    view.finished.reserve(sections[i].finished.size());
    for (TaskItem& item : sections[i].finished) view.finished.push_back(makeRow(std::move(item), renderer, now));
    snapshot.groups.push_back(std::move(view));
  }
  return snapshot;
}

std::vector<TaskItem> shownTasks(const Snapshot& snapshot) {
  std::vector<TaskItem> tasks;
  for (const GroupView& view : snapshot.groups) {
    for (const auto* rows : {&view.open, &view.finished})
      for (const TaskRow& row : *rows) tasks.push_back(row.item);
  }
  return tasks;
}

}  // namespace murvel::desktop
