// How personal tasks are shown to the assistant: one task as a line, groups as sections, one task
// as a JSON object, and the orders in which tasks are listed.
//
// Urgency depends on the moment of the call, so every function that needs it takes `now`; a
// handler reads the clock once and passes the same moment everywhere, which keeps the sort
// orders consistent for the whole call.
#pragma once

#include "core/model/DueState.h"
#include "core/model/TaskItem.h"
#include "core/model/TaskList.h"
#include "core/text/Json.h"
#include "core/text/Time.h"

#include <unicode/smpdtfmt.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murvel {

class RecordWriter;

/// One group's part of a listing: its open and finished tasks as shown (each part in its order,
/// empty when the status leaves it out) and how many of each the group has.
struct ListSection {
  TaskList list;
  std::vector<TaskItem> open, finished;
  std::size_t openCount = 0, finishedCount = 0;
};

/// The sections of a listing, one per list in the given order. `status` "open" leaves the finished
/// tasks out, "done" the open ones (they are still counted). Tasks of other lists do not appear.
/// The tasks are moved into the sections.
std::vector<ListSection> listSections(std::vector<TaskItem>&& items, const std::vector<TaskList>& lists,
                                      const std::string& status, Instant now);
/// The same, copying only the tasks that are shown.
std::vector<ListSection> listSections(const std::vector<TaskItem>& items, const std::vector<TaskList>& lists,
                                      const std::string& status, Instant now);

class TaskRenderer {
 public:
  /// Dates in ICU's default (local) time zone at the time of construction, as the "ru_RU"
  /// patterns "d MMM, HH:mm" ("10 июн., 14:00") and "d MMM" ("10 июн.") print them.
  TaskRenderer();

  /// Creation and completion times, and deadlines with a time of day.
  std::string day(Instant instant) const;
  /// Deadlines without a time of day.
  std::string deadlineDay(Instant instant) const;

  /// "срок 11 июн., 15:00 — завтра"; nothing without a deadline.
  std::optional<std::string> deadlineText(const TaskItem& item, Instant now) const;

  /// "• [k7mq] Title  (поставлена 10 июн., 14:00)  ⏰ срок 11 июн. — завтра" and the notes below,
  /// each line indented by four spaces.
  std::string line(const TaskItem& item, Instant now) const;
  /// `line`, appended to `out`, for the task's urgency `state` (its dueState at the moment):
  /// appendLineHead, dueSuffix(state) when the task has a deadline, appendLineNotes.
  void appendLine(std::string& out, const TaskItem& item, DueState state) const;
  /// The part of `line` that does not depend on the moment, up to the ending of the urgency:
  /// "• [k7mq] Title  (поставлена 10 июн., 14:00)" and "  ⏰ срок 11 июн." with a deadline.
  void appendLineHead(std::string& out, const TaskItem& item) const;
  /// The notes below a line ("\n" and each line of them indented by four spaces); nothing without.
  static void appendLineNotes(std::string& out, const TaskItem& item);
  /// What follows a deadline's date for the urgency `state`: " — завтра"; nothing for `later`.
  static std::string_view dueSuffix(DueState state);

  /// The lines of several tasks, one per line; with `withGroup`, each preceded by its group's
  /// title and ": ".
  std::string lines(const std::vector<TaskItem>& items, Instant now, bool withGroup = false) const;

  /// One section per list, in the given order: a "## Title (id): открыто N, выполнено M" header,
  /// then the open tasks (unless `status` is "done") and the finished ones (unless it is "open").
  /// Tasks of other lists do not appear.
  std::string render(std::vector<TaskItem> items, const std::vector<TaskList>& lists, const std::string& status,
                     Instant now) const;
  /// The same text from sections made by `listSections` with the same status. With `record`, the
  /// sections' records (records::beginSection, task, endSection) are written to it in the same
  /// pass, one element of an array each, from the very values of the text.
  std::string render(const std::vector<ListSection>& sections, const std::string& status, Instant now,
                     RecordWriter* record = nullptr) const;

  // The pieces of a listing around its lines: between sections, after the header of a section
  // without open tasks (when they are shown), before its finished tasks.
  static constexpr std::string_view kBetweenSections = "\n\n";
  static constexpr std::string_view kNoOpenTasks = "\nОткрытых задач нет.";
  static constexpr std::string_view kFinishedHeading = "\nВыполнено:\n";
  /// "## Title (id): открыто N, выполнено M" of a section of the group titled `title`.
  static void appendSectionHeader(std::string& out, const ListSection& section, std::string_view title);

  /// The task as a JSON object with ISO 8601 dates; urgency as "overdue" at `now`.
  static json::object json(const TaskItem& item, Instant now);

 private:
  /// `lines`, appended to `text`.
  void appendLines(std::string& text, const std::vector<TaskItem>& items, Instant now, bool withGroup) const;
  /// Appends the local day of `instant` as "d MMM"; the local milliseconds since that day began.
  std::int64_t appendLocalDay(std::string& out, Instant instant) const;
  /// `day`, appended to `out`.
  void appendDay(std::string& out, Instant instant) const;
  /// "срок " and the date of the deadline.
  void appendDeadlineDate(std::string& out, const TaskItem& item) const;

  // Both patterns start with the day, "d MMM"; the time of day is added by hand. A long list
  // shows thousands of dates on far fewer days, and the formatter costs microseconds a date, so
  // each day's text is formatted once and kept. The formatter's zone never changes, so neither
  // do the texts.
  std::unique_ptr<icu::SimpleDateFormat> dayFormatter_;
  mutable std::mutex dayTextsMutex_;
  mutable std::unordered_map<std::int64_t, std::string> dayTexts_;
};

/// Every line of `text` (lines end at a line feed) preceded by `indent`.
std::string indented(std::string_view text, std::string_view indent);

/// The open order: more urgent first; within one urgency class the earlier due moment, a task
/// without one after those with one; then the earlier creation.
bool sortOpen(const TaskItem& a, const TaskItem& b, Instant now);

// Stable sorts: tasks that compare equal keep their task-file order.

/// The open order.
void sortOpenOrder(std::vector<TaskItem>& items, Instant now);
/// The finished order: the latest completion first, tasks without a completion time last.
void sortFinishedOrder(std::vector<TaskItem>& items);
/// The export order: open tasks before finished ones, each part in the open order.
void sortExportOrder(std::vector<TaskItem>& items, Instant now);

}  // namespace murvel
