// The writing half of the task file's codec: the one form of "tasks.json" for given records, with
// where each task lies in it, and that form after a change made by copying the text of the tasks
// the change left alone.
#pragma once

#include "core/model/TaskFile.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace murvel {

/// Where one task's object lies in the bytes of a task file: from `begin` up to `end`.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const ByteSpan&) const = default;
};

/// The bytes encodeTaskFile gives for a file, with each task's place in them.
struct EncodedTaskFile {
  std::string bytes;
  std::vector<ByteSpan> tasks;  ///< one per task, in the order of the tasks
  /// Whether decoding `bytes` gives the records back (with storedPrecision applied): false when
  /// some text was not UTF-8 and had to be repaired (then `tasks` is empty), or an instant lies
  /// outside the years the file can hold.
  bool readsBack = true;
};

/// encodeTaskFile's bytes for `file`, with the tasks' places.
EncodedTaskFile encodeTaskFilePlaces(const TaskFile& file);

/// The tasks a change left as they were: the first `head` and the last `tail` of the list, the
/// same before and after the change.
struct UnchangedEnds {
  std::size_t head = 0;
  std::size_t tail = 0;
};

/// The longest unchanged ends of `before` as `tasks` has them, found by comparing the records.
UnchangedEnds unchangedEnds(const std::vector<TaskItem>& tasks, const std::vector<TaskItem>& before);

/// What encodeTaskFilePlaces(file) gives, made by editing what it gave before: `earlier` is that
/// for the file before a change that left `same` unchanged. Those tasks' text stays where it is
/// in earlier.bytes (the text after a piece of new length moves); only the tasks between them
/// (added, changed or in place of removed ones), the groups and the version are written anew.
/// Ends larger than either list, and lists without tasks, take the full way.
///   EncodedTaskFile next = reencodeTaskFile(after, encodeTaskFilePlaces(before),
///                                           unchangedEnds(after.tasks, before.tasks));
EncodedTaskFile reencodeTaskFile(const TaskFile& file, EncodedTaskFile earlier, UnchangedEnds same);

/// The records as decoding their bytes gives them: every instant cut to whole seconds.
void storedPrecision(std::span<TaskItem> tasks);

}  // namespace murvel
