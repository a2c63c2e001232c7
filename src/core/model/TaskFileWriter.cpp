// The task file's writer: the records straight into the one form, no document built (see
// TaskFileCodec.h for the form), and the copying re-encoder a change of a few tasks takes.
#include "core/model/TaskFileWriter.h"

#include "core/model/TaskFileCodec.h"
#include "core/text/JsonWriters.h"
#include "core/text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace murvel {

namespace {

// The file is written straight from the records, in the form json::pretty gives a document whose
// members are in ascending name order: two spaces a level, "key" : value, empty arrays as [].

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void string(std::string_view s) { json::appendQuoted(out_, s); }

  void date(Instant instant) {
    out_ += '"';
    appendIso8601(out_, instant);
    out_ += '"';
  }

  void boolean(bool b) { out_ += b ? "true" : "false"; }

  void integer(std::int64_t i) {
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, i);
    out_.append(buffer, r.ptr);
  }

  // Structure: indentation, brackets, commas and the quoted names with " : ".
  void raw(std::string_view text) { out_ += text; }

 private:
  std::string& out_;
};

void writeGroup(Writer& w, const TaskGroup& group) {
  w.raw("    {\n");
  w.raw("      \"id\" : ");
  w.string(group.id);
  w.raw(",\n      \"symbol\" : ");
  w.string(group.symbol);
  w.raw(",\n      \"title\" : ");
  w.string(group.title);
  w.raw("\n    }");
}

void writeTask(Writer& w, const TaskItem& task) {
  w.raw("    {\n");
  if (task.completedAt) {
    w.raw("      \"completedAt\" : ");
    w.date(*task.completedAt);
    w.raw(",\n");
  }
  w.raw("      \"createdAt\" : ");
  w.date(task.createdAt);
  if (task.deadline) {
    w.raw(",\n      \"deadline\" : ");
    w.date(*task.deadline);
  }
  if (task.deadlineHasTime) {
    w.raw(",\n      \"deadlineHasTime\" : ");
    w.boolean(*task.deadlineHasTime);
  }
  w.raw(",\n      \"id\" : ");
  w.string(task.id);
  w.raw(",\n      \"isDone\" : ");
  w.boolean(task.isDone);
  w.raw(",\n      \"list\" : ");
  w.string(task.list.rawValue);
  w.raw(",\n      \"notes\" : ");
  w.string(task.notes);
  w.raw(",\n      \"title\" : ");
  w.string(task.title);
  w.raw(",\n      \"updatedAt\" : ");
  w.date(task.updatedAt);
  w.raw("\n    }");
}

// Writes "[]" or the elements one per line, each by writeOne(w, element).
template <typename T, typename WriteOne>
void writeArray(Writer& w, const std::vector<T>& elements, WriteOne writeOne) {
  if (elements.empty()) {
    w.raw("[]");
    return;
  }
  w.raw("[\n");
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) w.raw(",\n");
    writeOne(w, elements[i]);
  }
  w.raw("\n  ]");
}

// A little above the usual size of each piece, so that the output is allocated once.
std::size_t estimatedSize(const TaskItem& task) {
  return 360 + task.id.size() + task.title.size() + task.notes.size() + task.list.rawValue.size();
}

// The same for everything but the tasks.
std::size_t estimatedFrame(const TaskFile& file) {
  std::size_t size = 64;
  if (file.groups) {
    for (const TaskGroup& group : *file.groups) size += 80 + group.id.size() + group.symbol.size() + group.title.size();
  }
  return size;
}

// The same for the file with tasks[from, to).
std::size_t estimatedSize(const TaskFile& file, std::size_t from, std::size_t to) {
  std::size_t size = estimatedFrame(file);
  for (std::size_t i = from; i < to; ++i) size += estimatedSize(file.tasks[i]);
  return size + size / 16;
}

// Whether every instant of `task` is written in a form the reader takes back.
bool instantsReadBack(const TaskItem& task) {
  const auto fits = [](const std::optional<Instant>& instant) { return !instant || fitsIso8601(*instant); };
  return fitsIso8601(task.createdAt) && fitsIso8601(task.updatedAt) && fits(task.completedAt) && fits(task.deadline);
}

// Everything before the tasks' array: the opening brace and the groups.
void writeHead(Writer& w, const TaskFile& file) {
  w.raw("{\n");
  if (file.groups) {
    w.raw("  \"groups\" : ");
    writeArray(w, *file.groups, writeGroup);
    w.raw(",\n");
  }
  w.raw("  \"tasks\" : ");
}

// Everything after the tasks' array.
void writeTail(Writer& w, const TaskFile& file) {
  w.raw(",\n  \"version\" : ");
  w.integer(file.version);
  w.raw("\n}");
}

// Writes tasks[from, to) anew, each after the separator when something comes before it.
void writeTasks(Writer& w, EncodedTaskFile& encoded, const std::vector<TaskItem>& tasks, std::size_t from,
                std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (i > 0) w.raw(",\n");
    const std::size_t begin = encoded.bytes.size();
    writeTask(w, tasks[i]);
    encoded.tasks.push_back({begin, encoded.bytes.size()});
    encoded.readsBack = encoded.readsBack && instantsReadBack(tasks[i]);
  }
}

}  // namespace

std::string encodeTaskFile(const TaskFile& file) { return encodeTaskFilePlaces(file).bytes; }

EncodedTaskFile encodeTaskFilePlaces(const TaskFile& file) {
  EncodedTaskFile encoded;
  encoded.bytes.reserve(estimatedSize(file, 0, file.tasks.size()));
  encoded.tasks.reserve(file.tasks.size());
  Writer w(encoded.bytes);
  writeHead(w, file);
  if (file.tasks.empty()) {
    w.raw("[]");
  } else {
    w.raw("[\n");
    writeTasks(w, encoded, file.tasks, 0, file.tasks.size());
    w.raw("\n  ]");
  }
  writeTail(w, file);
  // Text from outside the reader (a file name, say) may hold bytes that are not UTF-8.
  if (!text::isValidUtf8(encoded.bytes)) {
    encoded.bytes = text::sanitizeUtf8(encoded.bytes);
    encoded.tasks.clear();
    encoded.readsBack = false;
  }
  return encoded;
}

UnchangedEnds unchangedEnds(const std::vector<TaskItem>& tasks, const std::vector<TaskItem>& before) {
  const std::size_t shorter = std::min(tasks.size(), before.size());
  UnchangedEnds same;
  while (same.head < shorter && tasks[same.head] == before[same.head]) ++same.head;
  while (same.head + same.tail < shorter && tasks[tasks.size() - 1 - same.tail] == before[before.size() - 1 - same.tail]) {
    ++same.tail;
  }
  return same;
}

EncodedTaskFile reencodeTaskFile(const TaskFile& file, EncodedTaskFile earlier, UnchangedEnds same) {
  const std::vector<TaskItem>& tasks = file.tasks;
  const std::vector<ByteSpan>& old = earlier.tasks;
  const std::size_t head = same.head, tail = same.tail, count = tasks.size();
  // An empty list is written "[]": those files are small and written in full.
  if (!earlier.readsBack || count == 0 || old.empty() || head + tail > std::min(count, old.size())) {
    return encodeTaskFilePlaces(file);
  }

  // The new text: everything before the first task, the tasks between the unchanged ends with
  // their separators, and everything after the last task.
  std::string before, after;
  Writer beforeWriter(before), afterWriter(after);
  writeHead(beforeWriter, file);
  beforeWriter.raw("[\n");
  afterWriter.raw("\n  ]");
  writeTail(afterWriter, file);
  EncodedTaskFile between;
  between.bytes.reserve(estimatedSize(file, head, count - tail));
  Writer betweenWriter(between.bytes);
  writeTasks(betweenWriter, between, tasks, head, count - tail);
  if (tail > 0 && tail < count) betweenWriter.raw(",\n");
  // Only new text is checked; a flaw there is repaired the one way encodeTaskFilePlaces has.
  if (!text::isValidUtf8(before) || !text::isValidUtf8(between.bytes)) return encodeTaskFilePlaces(file);

  // The old text in their place, from the end backwards so that the places still hold: only what
  // follows a piece of another length moves.
  const std::size_t firstBegin = old.front().begin, lastEnd = old.back().end;
  const std::size_t headEnd = head > 0 ? old[head - 1].end : firstBegin;
  const std::size_t tailBegin = tail > 0 ? old[old.size() - tail].begin : lastEnd;
  std::string& bytes = earlier.bytes;
  const std::size_t size = before.size() + (headEnd - firstBegin) + between.bytes.size() + (lastEnd - tailBegin) + after.size();
  if (size <= bytes.capacity()) {
    bytes.replace(lastEnd, std::string::npos, after);
    bytes.replace(headEnd, tailBegin - headEnd, between.bytes);
    bytes.replace(0, firstBegin, before);
  } else {
    // Grown by a little room for the next additions, rather than to twice the size as the string
    // would grow: the text stays in memory between calls.
    std::string grown;
    grown.reserve(size + size / 64);
    grown.append(before).append(bytes, firstBegin, headEnd - firstBegin).append(between.bytes);
    grown.append(bytes, tailBegin, lastEnd - tailBegin).append(after);
    bytes = std::move(grown);
  }

  const auto shifted = [](ByteSpan span, std::size_t add, std::size_t remove) {
    return ByteSpan{span.begin + add - remove, span.end + add - remove};
  };
  std::vector<ByteSpan> places;
  places.reserve(count);
  for (std::size_t i = 0; i < head; ++i) places.push_back(shifted(old[i], before.size(), firstBegin));
  for (const ByteSpan span : between.tasks) places.push_back(shifted(span, before.size() + headEnd, firstBegin));
  const std::size_t betweenAdd = before.size() + between.bytes.size(), betweenRemove = firstBegin + (tailBegin - headEnd);
  for (std::size_t i = old.size() - tail; i < old.size(); ++i) places.push_back(shifted(old[i], betweenAdd, betweenRemove));
  return EncodedTaskFile{.bytes = std::move(bytes), .tasks = std::move(places), .readsBack = between.readsBack};
}

void storedPrecision(std::span<TaskItem> tasks) {
  using std::chrono::floor;
  using std::chrono::seconds;
  for (TaskItem& task : tasks) {
    task.createdAt = floor<seconds>(task.createdAt);
    task.updatedAt = floor<seconds>(task.updatedAt);
    if (task.completedAt) task.completedAt = floor<seconds>(*task.completedAt);
    if (task.deadline) task.deadline = floor<seconds>(*task.deadline);
  }
}

}  // namespace murvel
