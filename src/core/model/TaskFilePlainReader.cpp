// The quick reader of the task file (see TaskFilePlainReader.h).
//
// simdjson's first stage checks the whole text at once (UTF-8, unescaped control characters,
// strings closed); the On-Demand front end then checks the structure of what is visited and parses
// each visited value. A value that is only skipped is not checked, which is why a member of
// another name makes the reader give up rather than step over it. Every failure, of simdjson or of
// shape, is the same answer: nothing.
#include "core/model/TaskFilePlainReader.h"

#include "core/model/TaskFileWriter.h"
#include "core/text/Time.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace murvel {

namespace {

namespace od = simdjson::ondemand;

static_assert(plainReaderRoom >= simdjson::SIMDJSON_PADDING);

// The text between the quotes of a string value, when it holds no escape: it is then the string
// itself, and simdjson's first stage has checked it. Does not move past the value.
bool plainContent(od::value& value, std::string_view& content) {
  // The string with its quotes, and the blanks up to what follows.
  const std::string_view token = value.raw_json_token();
  if (token.empty() || token.front() != '"') return false;
  const std::size_t close = token.find_last_of('"');
  if (close == 0) return false;
  content = token.substr(1, close - 1);
  return content.find('\\') == std::string_view::npos;
}

// Moves past a string value whose content has been taken.
bool skipString(od::value& value) {
  od::raw_json_string raw;
  return !value.get_raw_json_string().get(raw);
}

// A text; `escaped` is set when it had an escape.
bool readText(od::value& value, std::string& out, bool& escaped) {
  std::string_view content;
  if (plainContent(value, content)) {
    if (!skipString(value)) return false;
    out.assign(content);
    return true;
  }
  escaped = true;
  std::string_view text;  // simdjson undoes the escapes
  if (value.get_string().get(text)) return false;
  out.assign(text);
  return true;
}

bool readDate(od::value& value, Instant& out) {
  std::string_view content;
  if (!plainContent(value, content)) return false;
  const std::optional<Instant> instant = parseIso8601(content);
  if (!instant || !skipString(value)) return false;
  out = *instant;
  return true;
}

bool readDate(od::value& value, std::optional<Instant>& out) {
  Instant instant{};
  if (!readDate(value, instant)) return false;
  out = instant;
  return true;
}

bool readBoolean(od::value& value, bool& out) { return !value.get_bool().get(out); }

bool readBoolean(od::value& value, std::optional<bool>& out) {
  bool b = false;
  if (!readBoolean(value, b)) return false;
  out = b;
  return true;
}

// A plain integer: "0", or up to 18 digits without a leading zero after an optional minus, so that
// it is exactly what it reads as, whichever reader reads it.
bool readVersion(od::value& value, std::int64_t& out) {
  std::string_view token = value.raw_json_token();
  while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t')) {
    token.remove_suffix(1);
  }
  const bool negative = token.starts_with('-');
  const std::string_view digits = negative ? token.substr(1) : token;
  if (digits.empty() || digits.size() > 18 || (digits.front() == '0' && (digits.size() > 1 || negative))) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return !value.get_int64().get(out);
}

// The members an object must and may have, by bit; `seen` collects the members read.
struct MemberSet {
  std::uint32_t seen = 0;

  // Notes member `bit`; false when it came before.
  bool note(std::uint32_t bit) {
    if ((seen & bit) != 0) return false;
    seen |= bit;
    return true;
  }
  bool has(std::uint32_t bits) const { return (seen & bits) == bits; }
};

// The name of a member, compared with the names the format has as they stand in the text (a
// name written with escapes matches none and so ends the reading). Names in ascending order, as
// written, match at the first comparison: `next` is tried first.
template <std::size_t N>
std::size_t memberIndex(const od::raw_json_string& key, const std::array<std::string_view, N>& names, std::size_t next) {
  if (next < N && key.unsafe_is_equal(names[next])) return next;
  for (std::size_t i = 0; i < N; ++i) {
    if (key.unsafe_is_equal(names[i])) return i;
  }
  return N;
}

constexpr std::array<std::string_view, 10> taskNames{"completedAt", "createdAt", "deadline", "deadlineHasTime", "id",
                                                     "isDone",      "list",      "notes",    "title",           "updatedAt"};
enum : std::size_t { completedAt, createdAt, deadline, deadlineHasTime, id, isDone, list, notes, title, updatedAt };
constexpr std::uint32_t taskRequired =
    1U << createdAt | 1U << id | 1U << isDone | 1U << list | 1U << notes | 1U << title | 1U << updatedAt;

// What reading the tasks tells beside the records: where each task's "{" stands, and whether a
// text had an escape.
struct TaskPlaces {
  const char* text = nullptr;
  std::vector<std::size_t> braces{};
  bool escaped = false;
};

bool readTask(od::value& element, TaskItem& task, TaskPlaces& places) {
  places.braces.push_back(static_cast<std::size_t>(element.raw_json_token().data() - places.text));
  od::object object;
  if (element.get_object().get(object)) return false;
  MemberSet members;
  std::size_t index = 0;
  for (auto member : object) {
    od::field field;
    if (std::move(member).get(field)) return false;
    index = memberIndex(field.key(), taskNames, members.seen == 0 ? 0 : index + 1);
    if (index == taskNames.size() || !members.note(1U << index)) return false;
    od::value& value = field.value();
    bool read = false;
    switch (index) {
      case completedAt: read = readDate(value, task.completedAt); break;
      case createdAt: read = readDate(value, task.createdAt); break;
      case deadline: read = readDate(value, task.deadline); break;
      case deadlineHasTime: read = readBoolean(value, task.deadlineHasTime); break;
      case id: read = readText(value, task.id, places.escaped); break;
      case isDone: read = readBoolean(value, task.isDone); break;
      case list: read = readText(value, task.list.rawValue, places.escaped); break;
      case notes: read = readText(value, task.notes, places.escaped); break;
      case title: read = readText(value, task.title, places.escaped); break;
      case updatedAt: read = readDate(value, task.updatedAt); break;
      default: break;
    }
    if (!read) return false;
  }
  return members.has(taskRequired);
}

constexpr std::array<std::string_view, 3> groupNames{"id", "symbol", "title"};

bool readGroup(od::value& element, TaskGroup& group) {
  od::object object;
  if (element.get_object().get(object)) return false;
  MemberSet members;
  std::size_t index = 0;
  for (auto member : object) {
    od::field field;
    if (std::move(member).get(field)) return false;
    index = memberIndex(field.key(), groupNames, members.seen == 0 ? 0 : index + 1);
    if (index == groupNames.size() || !members.note(1U << index)) return false;
    std::string& text = index == 0 ? group.id : index == 1 ? group.symbol : group.title;
    bool escaped = false;  // the groups are written anew with every change
    if (!readText(field.value(), text, escaped)) return false;
  }
  return members.has(0b111);
}

// Each element of an array of objects by `readOne` into a new record of `records`.
template <typename Record, typename ReadOne>
bool readList(od::value& value, std::vector<Record>& records, ReadOne readOne) {
  od::array array;
  if (value.get_array().get(array)) return false;
  for (auto element : array) {
    od::value item;
    if (std::move(element).get(item)) return false;
    if (!readOne(item, records.emplace_back())) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 3> rootNames{"groups", "tasks", "version"};

bool readFile(od::document& document, TaskFile& file, std::size_t size, TaskPlaces& places) {
  od::object root;
  if (document.get_object().get(root)) return false;
  MemberSet members;
  for (auto member : root) {
    od::field field;
    if (std::move(member).get(field)) return false;
    const std::size_t index = memberIndex(field.key(), rootNames, rootNames.size());
    if (index == rootNames.size() || !members.note(1U << index)) return false;
    od::value& value = field.value();
    bool read = false;
    if (index == 0) {
      read = readList(value, file.groups.emplace(), readGroup);
    } else if (index == 1) {
      // About one record per 300 bytes, the size of a task as this program writes it.
      file.tasks.reserve(size / 300 + 1);
      places.braces.reserve(size / 300 + 1);
      read = readList(value, file.tasks, [&](od::value& element, TaskItem& task) { return readTask(element, task, places); });
    } else {
      read = readVersion(value, file.version);
    }
    if (!read) return false;
  }
  // Nothing may follow the document: a location left means something does.
  const char* after = nullptr;
  if (!document.current_location().get(after)) return false;
  return members.has(0b110);
}

}  // namespace

std::optional<TaskFile> decodePlainTaskFile(std::string_view bytes, std::size_t room, std::vector<ByteSpan>* places) {
  if (places) places->clear();
  simdjson::padded_string copy;
  simdjson::padded_string_view text(bytes.data(), bytes.size(), bytes.size() + room);
  if (room < simdjson::SIMDJSON_PADDING) {
    copy = simdjson::padded_string(bytes);
    text = copy;
  }
  // One parser a thread, kept: its buffers are allocated for the largest text it has read
  // (several times its size, mostly never touched), and a parser made afresh for each read would
  // leave them to other allocations, which would then spread over all of it.
  thread_local od::parser parser;
  od::document document;
  if (parser.iterate(text).get(document)) return std::nullopt;
  TaskFile file;
  TaskPlaces found{.text = text.data()};
  if (!readFile(document, file, bytes.size(), found)) return std::nullopt;
  // Texts without escapes are what writtenPlaces compares as they stand.
  if (places && !found.escaped) {
    if (std::optional<std::vector<ByteSpan>> written = writtenPlaces(text, file.tasks, found.braces)) *places = std::move(*written);
  }
  return file;
}

}  // namespace murvel
