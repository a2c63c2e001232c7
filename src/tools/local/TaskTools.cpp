// The task tools: the overview, listing, adding, changing, the deadlines view, completing,
// reopening and deleting.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "core/text/Calendar.h"
#include "core/text/JsonLenient.h"
#include "tools/ToolError.h"
#include "tools/local/ArgumentReaders.h"
#include "tools/local/LocalHandlers.h"
#include "tools/local/LocalRecords.h"

namespace murvel {

namespace {

const std::string kTaskMissing = "Нужно поле task.";

// `days` calendar days after `now`; `now` itself when no such date can be formed.
Instant horizonAfter(Instant now, std::int64_t days) {
  // Checked before the narrowing cast below: 4294967297 days would otherwise wrap to 1 and give
  // tomorrow as a plausible but wrong horizon.
  if (days < std::numeric_limits<int>::min() || days > std::numeric_limits<int>::max()) return now;
  try {
    return calendar::addDays(now, static_cast<int>(days));
  } catch (const std::runtime_error&) {  // beyond the calendar's range
    // With `now` as the horizon, dueTasks keeps just the tasks whose due moment has already come.
    return now;
  }
}

}  // namespace

// Builds the text in two parts, the counts with any overdue tasks and then the group sections, all
// from one load and one clock reading, so that the numbers and the lists describe the same state.
ToolReply overview(LocalTools& tools, const json::object&) {
  const Instant now = tools.now();
  std::vector<TaskItem> all = tools.repo.load();
  const Instant today = calendar::startOfDay(now);

  std::vector<TaskItem> overdue;
  std::size_t open = 0, doneToday = 0;
  for (const TaskItem& item : all) {
    if (!item.isDone) ++open;
    // The completion time alone decides here, and the bound is inclusive: a task completed exactly
    // at the start of the day counts as done today.
    if (item.completedAt && *item.completedAt >= today) ++doneToday;
    // Copied rather than moved, because `all` must stay whole for the group sections below.
    if (!item.isDone && item.dueState(now) == DueState::overdue) overdue.push_back(item);
  }
  sortOpenOrder(overdue, now);

  std::string text =
      "Открытых задач: " + std::to_string(open) + ". Выполнено сегодня: " + std::to_string(doneToday) + ".";
  if (!overdue.empty())
    text += "\n\n🔥 Просрочено: " + std::to_string(overdue.size()) + "\n" + tools.renderer.lines(overdue, now, true);
  // Moves the tasks out of `all`, so the counts and the overdue copies have to be taken before
  // this. The "open" status hides finished tasks, but each section still counts them.
  const std::vector<ListSection> sections = listSections(std::move(all), TaskList::allCases(), "open", now);
  text += "\n\n";
  // Takes `text` as an argument, so it has to run before `text` is moved into the reply.
  RecordWriter record = records::overview(open, doneToday, overdue, sections, now, tools.renderer, text);
  return {std::move(text), std::move(record)};
}

ToolReply listTasks(LocalTools& tools, const json::object& arguments) {
  const std::string status = json::optString(arguments, "status").value_or("open");
  // An empty string is rejected too; the default applies when the argument yields no value.
  if (status != "open" && status != "done" && status != "all") throw ToolError("status: open, done или all");
  const std::optional<TaskList> list = optionalList(arguments, "list");
  const std::vector<TaskList> lists = list ? std::vector{*list} : TaskList::allCases();
  return tools.listings.listTasks(tools.repo, tools.renderer, lists, status, tools.now());
}

ToolReply addTask(LocalTools& tools, const json::object& arguments) {
  const Instant now = tools.now();
  const std::string title = requireString(arguments, "title", "Нужно поле title.");
  const std::optional<TaskList> list = optionalList(arguments, "list");
  // A missing group is no error for optionalList, but a new task needs one, so the absence is
  // turned into an error here, before anything is added.
  if (!list) throw ToolError("Нужно поле list (группа дел). Список групп: list_groups.");
  const DeadlineChange deadline = parseDeadline(arguments, now);
  const std::string notes = json::optString(arguments, "notes").value_or("");

  const TaskItem item = tools.repo.add(title, notes, *list, deadline.date(), deadline.hasTime());
  return {"Добавлено в «" + list->title() + "»:\n" + tools.renderer.line(item, now), records::changedTask(item, now)};
}

ToolReply updateTask(LocalTools& tools, const json::object& arguments) {
  const Instant now = tools.now();
  const std::string task = requireString(arguments, "task", kTaskMissing);
  const DeadlineChange deadline = parseDeadline(arguments, now);
  TaskUpdate changes{.title = json::optString(arguments, "title"),
                     .notes = json::optString(arguments, "notes"),
                     .list = optionalList(arguments, "list"),
                     .deadlineHasTime = deadline.hasTime()};
  // For `keep` the field stays as initialized, so a call that changes just the title does not pass
  // a deadline along with it.
  if (deadline.kind != DeadlineChange::Kind::keep) changes.deadline = deadline.date();

  const TaskItem item = tools.repo.update(task, changes);
  return {"Обновлено (" + item.list.title() + "):\n" + tools.renderer.line(item, now), records::changedTask(item, now)};
}

ToolReply dueTasks(LocalTools& tools, const json::object& arguments) {
  const std::int64_t days = json::optInt(arguments, "days").value_or(7);
  const Instant now = tools.now();
  const Instant horizon = horizonAfter(now, days);

  std::vector<TaskItem> due;
  // Bound by mutable reference so that matching tasks can be moved out of the loaded list, which
  // is not used again.
  for (TaskItem& item : tools.repo.load()) {
    const std::optional<Instant> moment = item.dueMoment();
    // There is no lower bound, so overdue tasks are included. A negative `days` puts the horizon
    // in the past: -2 keeps tasks that were due at least two days ago.
    if (!item.isDone && item.deadline && moment && *moment <= horizon) due.push_back(std::move(item));
  }
  if (due.empty())
    return {"Задач со сроком в ближайшие " + std::to_string(days) + " дн. нет.", records::dueTasks(days, {}, now)};
  // One sort serves every section, since copy_if below keeps the relative order.
  sortOpenOrder(due, now);

  struct Section {
    DueState state;
    const char* title;
  };
  static constexpr std::array<Section, 5> sections = {{
      {DueState::overdue, "🔥 Просрочено"},
      {DueState::soon, "⏳ Скоро (до 2 часов)"},
      {DueState::today, "📅 Сегодня"},
      {DueState::tomorrow, "Завтра"},
      {DueState::later, "Позже"},
  }};
  std::string text;
  std::vector<TaskItem> shown;
  for (const Section& section : sections) {
    std::vector<TaskItem> members;
    std::copy_if(due.begin(), due.end(), std::back_inserter(members),
                 [&](const TaskItem& item) { return item.dueState(now) == section.state; });
    // A state without tasks adds neither a heading nor a blank line.
    if (members.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += std::string("## ") + section.title + "\n" + tools.renderer.lines(members, now, true);
    // Moved only after the lines above were rendered from `members`. `shown` thus holds the tasks
    // in the order of the text, and the record follows it.
    std::move(members.begin(), members.end(), std::back_inserter(shown));
  }
  return {std::move(text), records::dueTasks(days, shown, now)};
}

namespace {

ToolReply setDone(LocalTools& tools, const json::object& arguments, bool done) {
  const std::string task = requireString(arguments, "task", kTaskMissing);
  const TaskItem item = tools.repo.update(task, {.isDone = done});
  // Counted after the update, so the changed task is already in its new state: completing one of
  // three open tasks in a group reports 2. The group is that of the returned item.
  const auto remaining = static_cast<std::int64_t>(
      tools.repo.countTasks([&](const TaskItem& t) { return !t.isDone && t.list == item.list; }));
  // The inner parentheses build a std::string first; without them the expression would start by
  // adding two C strings, which does not compile.
  return {(done ? "Готово ✓ " : "Снова в работе: ") + ("[" + item.id + "] " + item.title) + "\nВ «" +
              item.list.title() + "» осталось открытых: " + std::to_string(remaining) + ".",
          records::doneState(item, remaining, tools.now())};
}

}  // namespace

ToolReply completeTask(LocalTools& tools, const json::object& arguments) { return setDone(tools, arguments, true); }

ToolReply reopenTask(LocalTools& tools, const json::object& arguments) { return setDone(tools, arguments, false); }

ToolReply deleteTask(LocalTools& tools, const json::object& arguments) {
  const std::string task = requireString(arguments, "task", kTaskMissing);
  // The repository hands back the removed task, which lets the reply name its id and title after
  // the deletion.
  return deletedText(tools.repo.deleteTask(task));
}

std::string deletedText(const TaskItem& item) { return "Удалено: [" + item.id + "] " + item.title; }

}  // namespace murvel
