// The list_tasks reply made from parts kept between calls. Most of what a listing shows of a task
// does not depend on the moment: its line up to the urgency's ending, its notes, its record up to
// "dueState", when it is due and the finished order. Those parts are made once for a generation of
// the records the repository keeps (TaskRepository::readTasks) and dropped as soon as the
// generation changes, the group titles differ or the local zone is another; each call then only
// finds the urgencies at its moment, sorts the open tasks and joins the parts.
#pragma once

#include "core/model/DueState.h"
#include "core/model/TaskItem.h"
#include "core/model/TaskList.h"
#include "core/store/TaskRepository.h"
#include "core/text/RecordWriter.h"
#include "core/text/Time.h"
#include "tools/ToolReply.h"
#include "tools/local/TaskRenderer.h"

#include <unicode/timezone.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace murvel {

class ListingCache {
 public:
  /// The reply of list_tasks for `status` ("open", "done" or "all") over `lists` at `now`, read
  /// from `repo`: the bytes TaskRenderer::render and records::listTasks give for the same call,
  /// with the text also as the inside of a JSON string when every task's text is valid UTF-8.
  ToolReply listTasks(const TaskRepository& repo, const TaskRenderer& renderer, const std::vector<TaskList>& lists,
                      const std::string& status, Instant now);

  /// Whether a reply whose text goes out quoted also carries it plain (the default). The protocol
  /// writes only the quoted form, so that the server leaves the plain one out: `text` is then
  /// empty whenever quotedText is present.
  void setPlainText(bool wanted) { plainText_ = wanted; }

  /// Gives back the memory of the kept parts, for a call about to change the records they were
  /// made of; the next listing makes them anew.
  void release();

 private:
  // Bytes of one of chunks_.
  struct Slice {
    std::uint32_t chunk = 0, at = 0, size = 0;
  };
  // One task of the kept records, at the same position.
  struct Entry {
    Instant due{}, created{};  // the due moment (of an open task with a deadline) and the creation
    // For an open task: TaskRenderer::appendLineHead and appendLineNotes as the inside of JSON
    // strings, and records::appendTaskHead, closed unless it shows the urgency.
    Slice line, notes, record;
    std::int32_t deadlineDay = 0;  // the local day of that deadline (dayKey)
    std::uint32_t group = 0;       // in groups_
    std::uint32_t plain = 0;       // when not validUtf8: the plain line and notes, in plainParts_
    bool hasDeadline = false, hasTime = false, isDone = false, showsDueState = false, validUtf8 = true;
  };
  // The tasks of one group id found in the records.
  struct Group {
    std::string id, title;                // the title as the records were made with
    std::vector<std::uint32_t> open{};    // in file order
    std::vector<std::uint32_t> finished{};  // in file order, then (joinFinished) in the finished order
    // The finished tasks' lines (quoted, and plain when not all valid UTF-8) and records, joined
    // in the finished order once `finishedJoined`.
    Slice finishedQuoted{}, finishedRecords{}, finishedText{};
    bool finishedValid = true, finishedJoined = false;
  };
  // What render() makes of a task.
  struct TaskParts {
    std::string line, quotedLine, notes, quotedNotes, record;
  };
  // Urgency at one moment, from an entry alone.
  struct DueClock {
    explicit DueClock(Instant now);
    DueState stateOf(const Entry& entry) const;
    Instant now;
    std::int64_t today, tomorrow;
  };

  // A section of one listing: its group's kept parts (none when the records have no task of
  // it), its counts, its title, its open tasks shown in order with their urgency.
  struct Section {
    const Group* group;
    ListSection counts;
    std::string title;
    std::vector<std::tuple<DueState, Instant, Instant, std::uint32_t>> open;  // urgency, due, creation, position
  };
  struct Joined;
  /// The listing's text quoted and, when `plain`, plain.
  Joined joinText(const std::vector<Section>& sections, bool showOpen, bool showFinished, bool plain) const;
  /// The listing's record.
  RecordWriter joinRecord(const std::string& status, const std::vector<Section>& sections, bool showFinished) const;

  /// Whether the parts are those of `generation`, the group titles of `lists` and the local zone.
  bool current(std::uint64_t generation, const std::vector<TaskList>& lists, const icu::TimeZone& zone) const;
  void rebuild(const std::vector<TaskItem>& tasks, std::uint64_t generation, const TaskRenderer& renderer,
               std::unique_ptr<icu::TimeZone> zone);
  /// Sorts the group's finished tasks and joins their parts.
  void joinFinished(const std::vector<TaskItem>& tasks, Group& group, const TaskRenderer& renderer);
  static bool render(const TaskItem& item, const std::string& groupTitle, const TaskRenderer& renderer,
                     TaskParts& parts);
  /// `bytes` added to chunks_.
  Slice keep(std::string_view bytes);
  std::string_view view(Slice slice) const { return std::string_view(chunks_[slice.chunk]).substr(slice.at, slice.size); }
  /// The entry's line and notes as they are shown, unquoted.
  std::string plainLine(const Entry& entry) const;
  std::string plainNotes(const Entry& entry) const;

  std::mutex mutex_;
  bool built_ = false;
  bool plainText_ = true;
  std::uint64_t generation_ = 0;
  std::unique_ptr<icu::TimeZone> zone_;
  // The kept bytes, in pieces of a fixed room (or one of its own for a longer part), so that
  // none is held twice while it grows.
  std::vector<std::string> chunks_;
  std::vector<Entry> entries_;
  // The plain line and notes of the entries that are not valid UTF-8 (their quoted forms are
  // repaired).
  std::vector<std::pair<Slice, Slice>> plainParts_;
  std::vector<Group> groups_;
};

}  // namespace murvel
