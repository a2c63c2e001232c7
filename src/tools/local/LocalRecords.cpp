#include "tools/local/LocalRecords.h"

#include "core/model/DueState.h"
#include "core/text/Calendar.h"
#include "tools/ToolSchema.h"

#include <cstdio>

namespace murvel::records {

namespace {

using schema::arrayProperty;
using schema::booleanProperty;
using schema::enumProperty;
using schema::integerProperty;
using schema::objectProperty;
using schema::stringProperty;

const char* dueStateName(DueState state) {
  switch (state) {
    case DueState::overdue:
      return "overdue";
    case DueState::soon:
      return "soon";
    case DueState::today:
      return "today";
    case DueState::tomorrow:
      return "tomorrow";
    case DueState::later:
      return "later";
    case DueState::none:
      break;
  }
  return "none";
}

// A day-only deadline is a day where the person lives, not an instant: it is written as that
// local date, so that no reader has to guess the zone.
std::string localDate(Instant instant) {
  const calendar::LocalDateTime local = calendar::localTime(instant);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.year, local.month, local.day);
  return text;
}

json::object taskSchema() {
  return objectProperty(
      {{"id", stringProperty()},
       {"title", stringProperty()},
       {"notes", stringProperty()},
       {"group", stringProperty("id группы")},
       {"groupTitle", stringProperty()},
       {"status", enumProperty({"open", "done"})},
       {"createdAt", stringProperty("ISO 8601, UTC")},
       {"completedAt", stringProperty("ISO 8601, UTC")},
       {"deadline", stringProperty("YYYY-MM-DD (срок на день) или ISO 8601 в UTC (срок со временем)")},
       {"deadlineHasTime", booleanProperty()},
       {"dueState", enumProperty({"overdue", "soon", "today", "tomorrow", "later"})}},
      {"id", "title", "notes", "group", "groupTitle", "status", "createdAt"});
}

json::object taskArraySchema() { return arrayProperty(taskSchema()); }

json::object sectionsSchema() {
  return arrayProperty(objectProperty({{"id", stringProperty()},
                                       {"title", stringProperty()},
                                       {"open", integerProperty()},
                                       {"done", integerProperty()},
                                       {"tasks", taskArraySchema()}},
                                      {"id", "title", "open", "done", "tasks"}));
}

}  // namespace

json::object task(const TaskItem& item, Instant now) {
  json::object record{
      {"id", item.id},
      {"title", item.title},
      {"notes", item.notes},
      {"group", item.list.rawValue},
      {"groupTitle", item.list.title()},
      {"status", item.isDone ? "done" : "open"},
      {"createdAt", formatIso8601(item.createdAt)},
  };
  if (item.completedAt) record["completedAt"] = formatIso8601(*item.completedAt);
  if (item.deadline) {
    const bool hasTime = item.hasDeadlineTime();
    record["deadline"] = hasTime ? formatIso8601(*item.deadline) : localDate(*item.deadline);
    record["deadlineHasTime"] = hasTime;
    if (!item.isDone) record["dueState"] = dueStateName(item.dueState(now));
  }
  return record;
}

json::array tasks(const std::vector<TaskItem>& items, Instant now) {
  json::array records;
  records.reserve(items.size());
  for (const TaskItem& item : items) records.push_back(task(item, now));
  return records;
}

json::array sections(const std::vector<ListSection>& sections, Instant now) {
  json::array records;
  for (const ListSection& section : sections) {
    json::array shown = tasks(section.open, now);
    for (const TaskItem& item : section.finished) shown.push_back(task(item, now));
    records.push_back(json::object{{"id", section.list.rawValue},
                                   {"title", section.list.title()},
                                   {"open", section.openCount},
                                   {"done", section.finishedCount},
                                   {"tasks", std::move(shown)}});
  }
  return records;
}

json::object group(const TaskGroup& group, std::int64_t open) {
  return {{"id", group.id}, {"title", group.title}, {"symbol", group.symbol}, {"open", open}};
}

json::object listTasksOutput() {
  return objectProperty({{"status", enumProperty({"open", "done", "all"})}, {"groups", sectionsSchema()}},
                        {"status", "groups"});
}

json::object overviewOutput() {
  return objectProperty({{"open", integerProperty("Открытых задач")},
                         {"doneToday", integerProperty("Выполнено сегодня")},
                         {"overdue", taskArraySchema()},
                         {"groups", sectionsSchema()}},
                        {"open", "doneToday", "overdue", "groups"});
}

json::object dueTasksOutput() {
  return objectProperty({{"days", integerProperty()}, {"tasks", taskArraySchema()}}, {"days", "tasks"});
}

json::object listGroupsOutput() {
  return objectProperty({{"groups", arrayProperty(objectProperty({{"id", stringProperty()},
                                                                  {"title", stringProperty()},
                                                                  {"symbol", stringProperty()},
                                                                  {"open", integerProperty()}},
                                                                 {"id", "title", "symbol", "open"}))}},
                        {"groups"});
}

json::object exportOutput() { return objectProperty({{"tasks", taskArraySchema()}}, {"tasks"}); }

json::object changedTaskOutput() { return objectProperty({{"task", taskSchema()}}, {"task"}); }

json::object doneStateOutput() {
  return objectProperty({{"task", taskSchema()}, {"openInGroup", integerProperty()}}, {"task", "openInGroup"});
}

}  // namespace murvel::records
