/*
 * Builds the JSON records that accompany the tools' text, and the schemas that describe them. Each
 * function returning a RecordWriter opens an object, lets writeTasks, writeSections or task
 * continue it, and closes it before returning. A task's members come from appendTaskHead and
 * appendTaskEnd, whichever record holds the task. For listings, writeSections lends its writer to
 * TaskRenderer::render, which calls back beginSection, task and endSection while it makes the
 * text, so both come from one pass. Nothing ties the writers to the schemas: a member added to one
 * has to be added to the other by hand.
 */
#include "tools/local/LocalRecords.h"

#include "core/model/DueState.h"
#include "core/text/Calendar.h"
#include "core/text/JsonWriters.h"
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

// Without a default label, a compiler that warns about unhandled enumerators can point at a newly
// added state. The result "none" is not among the values taskSchema lists, so write a name only
// where showsDueState holds.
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
  // "2026-12-10" takes 10 characters and a terminator, 11 of the 16 bytes; snprintf would cut a
  // longer result short rather than write past the end.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.year, local.month, local.day);
  return text;
}

// The second list holds the seven members appendTaskHead writes for every task. "completedAt",
// "deadline", "deadlineHasTime" and "dueState" depend on the task, so they stay out of it.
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

// Mirrors what beginSection writes, with all five members present even when a section shows no
// tasks.
json::object sectionsSchema() {
  return arrayProperty(objectProperty({{"id", stringProperty()},
                                       {"title", stringProperty()},
                                       {"open", integerProperty()},
                                       {"done", integerProperty()},
                                       {"tasks", taskArraySchema()}},
                                      {"id", "title", "open", "done", "tasks"}));
}

}  // namespace

RecordWriter& task(RecordWriter& out, const TaskItem& item, std::string_view groupTitle, Instant now) {
  return task(out, item, groupTitle, item.dueState(now));
}

RecordWriter& task(RecordWriter& out, const TaskItem& item, std::string_view groupTitle, DueState state) {
  // One buffer per thread keeps its capacity from task to task and needs no lock. The next call on
  // the same thread overwrites it, so nothing may hold on to a view of it.
  thread_local std::string record;
  record.clear();
  const bool valid = appendTaskHead(record, item, groupTitle);
  appendTaskEnd(record, showsDueState(item), state);
  return out.raw(record, valid);
}

// Each member after "id" brings its own leading comma, so the optional ones can be left out
// without a stray comma. An open task without a deadline ends right after its "createdAt" value.
bool appendTaskHead(std::string& out, const TaskItem& item, std::string_view groupTitle) {
  // Member names are plain ASCII: written as they are, they are what quoting them gives.
  const auto instant = [&](Instant at) {
    out += '"';
    appendIso8601(out, at);
    out += '"';
  };
  bool valid = true;
  out += R"({"id":)";
  // The results are joined with &= and not with &&, which would skip the later appends after one
  // invalid string and leave keys without values.
  valid &= json::appendQuotedChecked(out, item.id);
  out += R"(,"title":)";
  valid &= json::appendQuotedChecked(out, item.title);
  out += R"(,"notes":)";
  valid &= json::appendQuotedChecked(out, item.notes);
  out += R"(,"group":)";
  valid &= json::appendQuotedChecked(out, item.list.rawValue);
  out += R"(,"groupTitle":)";
  valid &= json::appendQuotedChecked(out, groupTitle);
  // The literal already ends with the "createdAt" key, so the creation time has to be the next
  // thing written.
  out += item.isDone ? R"(,"status":"done","createdAt":)" : R"(,"status":"open","createdAt":)";
  instant(item.createdAt);
  // Depends on the stored time alone, while a task's text line also asks for isDone.
  if (item.completedAt) {
    out += R"(,"completedAt":)";
    instant(*item.completedAt);
  }
  if (item.deadline) {
    const bool hasTime = item.hasDeadlineTime();
    out += R"(,"deadline":)";
    if (hasTime) instant(*item.deadline);
    else out.append("\"").append(localDate(*item.deadline)).append("\"");
    out += hasTime ? R"(,"deadlineHasTime":true)" : R"(,"deadlineHasTime":false)";
  }
  return valid;
}

// Depends on the task alone and not on the moment, so the answer holds until the task changes,
// while the state has to be found again as time passes.
bool showsDueState(const TaskItem& item) { return item.deadline && !item.isDone; }

// Has to follow each appendTaskHead once, even without a due state, since the closing brace is
// written here. `state` is ignored when `withDueState` is false.
void appendTaskEnd(std::string& out, bool withDueState, DueState state) {
  if (withDueState) out.append(R"(,"dueState":")").append(dueStateName(state)).append("\"");
  out += '}';
}

namespace {

// Tasks of any groups. Consecutive tasks mostly share a group, so its title is looked up once
// for each run of them.
RecordWriter& writeTasks(RecordWriter& out, const std::vector<TaskItem>& items, Instant now) {
  out.beginArray();
  const TaskList* titled = nullptr;
  std::string title;
  for (const TaskItem& item : items) {
    // For tasks of groups a, a, b, a the title is looked up three times: at the first, third and
    // fourth task. The pointer stays valid because `items` does not change during the loop.
    if (titled == nullptr || !(*titled == item.list)) {
      titled = &item.list;
      title = item.list.title();
    }
    task(out, item, title, now);
  }
  return out.endArray();
}

// The sections' records as the "groups" array, and their text appended to `text`, in one pass.
RecordWriter& writeSections(RecordWriter& out, const std::vector<ListSection>& sections, std::string_view status,
                            Instant now, const TaskRenderer& renderer, std::string& text) {
  out.beginArray();
  // The renderer writes the section objects straight into the array opened above, so this call has
  // to stay between beginArray and endArray.
  std::string rendered = renderer.render(sections, std::string(status), now, &out);
  // An empty `text` takes over the rendered string without a copy. Otherwise the listing is joined
  // on with no separator, so the caller's text must already end with the one it wants.
  if (text.empty()) text = std::move(rendered);
  else text += rendered;
  return out.endArray();
}

}  // namespace

// Leaves two levels open, the section object and its "tasks" array.
void beginSection(RecordWriter& out, const ListSection& section, std::string_view title) {
  out.beginObject();
  out.key("id").string(section.list.rawValue);
  out.key("title").string(title);
  // The counts cover the whole group, not just the tasks shown: with status "open", "done" may be
  // 5 while "tasks" holds no finished task.
  out.key("open").integer(static_cast<std::int64_t>(section.openCount));
  out.key("done").integer(static_cast<std::int64_t>(section.finishedCount));
  out.key("tasks").beginArray();
}

void endSection(RecordWriter& out) { out.endArray().endObject(); }

// `sections` must have been built by listSections with the same status. Sections built for "done"
// and rendered as "open" would have empty open parts, and the text would say there are no open
// tasks.
RecordWriter listTasks(std::string_view status, const std::vector<ListSection>& sections, Instant now,
                       const TaskRenderer& renderer, std::string& text) {
  RecordWriter out;
  writeSections(out.beginObject().key("status").string(status).key("groups"), sections, status, now, renderer, text)
      .endObject();
  return out;
}

RecordWriter overview(std::size_t open, std::size_t doneToday, const std::vector<TaskItem>& overdue,
                      const std::vector<ListSection>& sections, Instant now, const TaskRenderer& renderer,
                      std::string& text) {
  RecordWriter out;
  out.beginObject().key("open").integer(static_cast<std::int64_t>(open));
  // The overdue tasks go into the record only; `text` receives nothing but the group sections
  // below.
  writeTasks(out.key("doneToday").integer(static_cast<std::int64_t>(doneToday)).key("overdue"), overdue, now);
  // The status is fixed, so the caller's sections must have been built with "open" too.
  writeSections(out.key("groups"), sections, "open", now, renderer, text).endObject();
  return out;
}

RecordWriter dueTasks(std::int64_t days, const std::vector<TaskItem>& tasks, Instant now) {
  RecordWriter out;
  writeTasks(out.beginObject().key("days").integer(days).key("tasks"), tasks, now).endObject();
  return out;
}

RecordWriter exported(const std::vector<TaskItem>& tasks, Instant now) {
  RecordWriter out;
  writeTasks(out.beginObject().key("tasks"), tasks, now).endObject();
  return out;
}

RecordWriter changedTask(const TaskItem& item, Instant now) {
  RecordWriter out;
  task(out.beginObject().key("task"), item, item.list.title(), now).endObject();
  return out;
}

RecordWriter doneState(const TaskItem& item, std::int64_t openInGroup, Instant now) {
  RecordWriter out;
  // task gives back the writer with the outer object still open, so "openInGroup" lands beside
  // "task" and not inside it. The caller has to count after the change.
  task(out.beginObject().key("task"), item, item.list.title(), now).key("openInGroup").integer(openInGroup).endObject();
  return out;
}

// Returns a plain JSON value instead of a writer: one element of the "groups" array that
// listGroupsOutput describes.
json::object group(const TaskGroup& group, std::int64_t open) {
  return {{"id", group.id}, {"title", group.title}, {"symbol", group.symbol}, {"open", open}};
}

json::object listTasksOutput() {
  // These are the same three values the list_tasks tool accepts as its "status" argument.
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
