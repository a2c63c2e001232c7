// The structured results of the local tools: the records hosts get beside the text, and the
// output schemas that describe them in the catalogue. Each record is built from the very values
// the text is rendered from, in the order the text shows them.
//
// A task: "id", "title", "notes", "group" (its id) and "groupTitle", "status" ("open" or "done"),
// "createdAt" and, when finished, "completedAt" (ISO 8601 in UTC); with a deadline, "deadline"
// (the local day as YYYY-MM-DD, or the instant in ISO 8601 UTC when it has a time of day) with
// "deadlineHasTime", and for an open task its "dueState" ("overdue", "soon", "today",
// "tomorrow", "later").
#pragma once

#include "core/model/DueState.h"
#include "core/model/TaskGroup.h"
#include "core/model/TaskItem.h"
#include "core/text/Json.h"
#include "core/text/Time.h"
#include "core/text/RecordWriter.h"
#include "tools/local/TaskRenderer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::records {

/// Writes the record of one task of the group titled `groupTitle`.
RecordWriter& task(RecordWriter& out, const TaskItem& item, std::string_view groupTitle, Instant now);
/// The same for the task's urgency `state` (its dueState at the moment), found by the caller.
RecordWriter& task(RecordWriter& out, const TaskItem& item, std::string_view groupTitle, DueState state);

/// The record of a task up to its urgency, appended to `out`: an object left open after its last
/// member but "dueState". Whether every string of it was valid UTF-8 (as json::appendQuotedChecked
/// tells; the text is written as it is either way).
bool appendTaskHead(std::string& out, const TaskItem& item, std::string_view groupTitle);
/// Whether the record of the task carries "dueState": an open task with a deadline.
bool showsDueState(const TaskItem& item);
/// Closes what appendTaskHead left open, `withDueState` (showsDueState) with "dueState" for the
/// task's urgency `state`.
void appendTaskEnd(std::string& out, bool withDueState, DueState state);

/// Opens the record of a section of a listing, {"id", "title", "open", "done", "tasks": [, for
/// its group titled `title`; its tasks follow, then endSection.
void beginSection(RecordWriter& out, const ListSection& section, std::string_view title);
/// Closes what beginSection opened.
void endSection(RecordWriter& out);

// The records of the data tools, member for member as their output schemas below describe them.
// A section of a listing is {"id", "title", "open", "done", "tasks"}.

/// {"status", "groups"}: list_tasks. The listing's text (TaskRenderer::render with the same
/// status) is made in the same pass and appended to `text`.
RecordWriter listTasks(std::string_view status, const std::vector<ListSection>& sections, Instant now,
                       const TaskRenderer& renderer, std::string& text);
/// {"open", "doneToday", "overdue", "groups"}: the overview; the text of its "open" listing is
/// appended to `text` as for listTasks.
RecordWriter overview(std::size_t open, std::size_t doneToday, const std::vector<TaskItem>& overdue,
                      const std::vector<ListSection>& sections, Instant now, const TaskRenderer& renderer,
                      std::string& text);
/// {"days", "tasks"}: due_tasks.
RecordWriter dueTasks(std::int64_t days, const std::vector<TaskItem>& tasks, Instant now);
/// {"tasks"}: the export, in task-file order.
RecordWriter exported(const std::vector<TaskItem>& tasks, Instant now);
/// {"task"}: the task as it is after the change.
RecordWriter changedTask(const TaskItem& item, Instant now);
/// {"task", "openInGroup"}.
RecordWriter doneState(const TaskItem& item, std::int64_t openInGroup, Instant now);
/// {"id", "title", "symbol", "open"}.
json::object group(const TaskGroup& group, std::int64_t open);

// Output schemas, one per data tool.
json::object listTasksOutput();
json::object overviewOutput();
json::object dueTasksOutput();
json::object listGroupsOutput();
json::object exportOutput();
/// {"task"}: the task as it is after the change.
json::object changedTaskOutput();
/// {"task", "openInGroup"}: the task after completing or reopening it, and how many tasks of its
/// group are open now.
json::object doneStateOutput();

}  // namespace murvel::records
