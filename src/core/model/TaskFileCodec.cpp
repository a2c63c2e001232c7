#include "core/model/TaskFileCodec.h"

#include "core/text/Json.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace murvel {

namespace {

// ---- Writing ---------------------------------------------------------------------------------
//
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

// A little above the usual size, so that the output is allocated once.
std::size_t estimatedSize(const TaskFile& file) {
  std::size_t size = 64;
  for (const TaskItem& task : file.tasks) {
    size += 360 + task.id.size() + task.title.size() + task.notes.size() + task.list.rawValue.size();
  }
  if (file.groups) {
    for (const TaskGroup& group : *file.groups) size += 80 + group.id.size() + group.symbol.size() + group.title.size();
  }
  return size + size / 16;
}

// ---- Reading ---------------------------------------------------------------------------------
//
// simdjson checks the whole text (syntax, UTF-8, nesting) before anything is decoded. Each object
// is then walked once, keeping the last occurrence of every member the format names, and the
// members are checked in a fixed order so that a file with several flaws always names the same
// one. Paths for messages are spelled out only when a message is thrown.

namespace dom = simdjson::dom;

constexpr std::size_t maxDepth = 10000;  // as json::parse allows
constexpr std::size_t kSharedParserBytes = 128 * 1024;

const char* kindName(dom::element_type type) {
  switch (type) {
    case dom::element_type::NULL_VALUE: return "null";
    case dom::element_type::BOOL: return "boolean";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: return "number";
    case dom::element_type::STRING: return "string";
    case dom::element_type::ARRAY: return "array";
    case dom::element_type::OBJECT: return "object";
  }
  return "value";
}

// Where an object sits: the root (no list), or element `index` of the root's list `list`.
struct Place {
  std::string_view list;
  std::size_t index = 0;

  std::string object() const {
    return list.empty() ? std::string("document") : std::string(list) + "[" + std::to_string(index) + "]";
  }
  std::string member(std::string_view key) const {
    return list.empty() ? std::string(key) : object() + "." + std::string(key);
  }
};

// The members of one object that the format names (N of them, in `names`), by slot.
template <std::size_t N>
class Members {
 public:
  Members(dom::element e, Place place, const std::array<std::string_view, N>& names) : place_(place), names_(names) {
    dom::object object;
    if (e.get(object) != simdjson::SUCCESS) {
      throw json::DecodeError(place_.object() + ": expected object, found " + kindName(e.type()));
    }
    for (const dom::key_value_pair field : object) {
      for (std::size_t slot = 0; slot < N; ++slot) {
        if (field.key == names_[slot]) {
          values_[slot] = field.value;
          present_[slot] = true;
          break;
        }
      }
    }
  }

  // Present and not null: an optional member that counts.
  bool has(std::size_t slot) const { return present_[slot] && !values_[slot].is_null(); }

  std::string string(std::size_t slot) const {
    std::string_view s;
    if (required(slot).get(s) != simdjson::SUCCESS) wrongType(slot, "string");
    return std::string(s);
  }

  bool boolean(std::size_t slot) const {
    bool b = false;
    if (required(slot).get(b) != simdjson::SUCCESS) wrongType(slot, "boolean");
    return b;
  }

  // By json::asInteger's rules: int64, uint64 within range, or a whole double within range.
  std::int64_t integer(std::size_t slot) const {
    const dom::element v = required(slot);
    std::optional<std::int64_t> i;
    switch (v.type()) {
      case dom::element_type::INT64: i = v.get_int64().value_unsafe(); break;
      case dom::element_type::UINT64:
        if (const std::uint64_t u = v.get_uint64().value_unsafe(); u <= std::numeric_limits<std::int64_t>::max()) {
          i = static_cast<std::int64_t>(u);
        }
        break;
      case dom::element_type::DOUBLE: i = json::asInteger(v.get_double().value_unsafe()); break;
      default: break;
    }
    if (!i) wrongType(slot, "integer");
    return *i;
  }

  dom::array list(std::size_t slot) const {
    dom::array a;
    if (required(slot).get(a) != simdjson::SUCCESS) wrongType(slot, "array");
    return a;
  }

  Instant date(std::size_t slot) const {
    std::string_view text;
    if (required(slot).get(text) != simdjson::SUCCESS) wrongType(slot, "string");
    const std::optional<Instant> instant = parseIso8601(text);
    if (!instant) fail(slot, "expected an ISO 8601 date, found \"" + std::string(text) + "\"");
    return *instant;
  }

  std::optional<std::string> optString(std::size_t slot) const { return has(slot) ? std::optional(string(slot)) : std::nullopt; }
  std::optional<bool> optBoolean(std::size_t slot) const { return has(slot) ? std::optional(boolean(slot)) : std::nullopt; }
  std::optional<Instant> optDate(std::size_t slot) const { return has(slot) ? std::optional(date(slot)) : std::nullopt; }

 private:
  dom::element required(std::size_t slot) const {
    if (!present_[slot]) fail(slot, "missing");
    if (values_[slot].is_null()) fail(slot, "null");
    return values_[slot];
  }

  [[noreturn]] void wrongType(std::size_t slot, std::string_view expected) const {
    fail(slot, "expected " + std::string(expected) + ", found " + kindName(values_[slot].type()));
  }

  [[noreturn]] void fail(std::size_t slot, std::string_view what) const {
    throw json::DecodeError(place_.member(names_[slot]) + ": " + std::string(what));
  }

  Place place_;
  const std::array<std::string_view, N>& names_;
  std::array<dom::element, N> values_{};
  std::array<bool, N> present_{};
};

// Slots of the members each object type names.
namespace root {
enum : std::size_t { version, tasks, groups };
constexpr std::array<std::string_view, 3> names{"version", "tasks", "groups"};
}  // namespace root

namespace task {
enum : std::size_t { id, title, notes, list, isDone, createdAt, updatedAt, completedAt, deadline, deadlineHasTime };
constexpr std::array<std::string_view, 10> names{"id",        "title",     "notes",       "list",     "isDone",
                                                 "createdAt", "updatedAt", "completedAt", "deadline", "deadlineHasTime"};
}  // namespace task

namespace group {
enum : std::size_t { id, title, symbol };
constexpr std::array<std::string_view, 3> names{"id", "title", "symbol"};
}  // namespace group

TaskItem decodeTask(dom::element e, std::size_t index) {
  const Members m(e, Place{"tasks", index}, task::names);
  TaskItem t;
  t.id = m.string(task::id);
  t.title = m.string(task::title);
  t.notes = m.string(task::notes);
  t.list = TaskList(m.string(task::list));
  t.isDone = m.boolean(task::isDone);
  t.createdAt = m.date(task::createdAt);
  t.updatedAt = m.date(task::updatedAt);
  t.completedAt = m.optDate(task::completedAt);
  t.deadline = m.optDate(task::deadline);
  t.deadlineHasTime = m.optBoolean(task::deadlineHasTime);
  return t;
}

TaskGroup decodeGroup(dom::element e, std::size_t index) {
  const Members m(e, Place{"groups", index}, group::names);
  return TaskGroup{m.string(group::id), m.string(group::title), m.string(group::symbol)};  // checked in this order
}

}  // namespace

std::string encodeTaskFile(const TaskFile& file) {
  std::string out;
  out.reserve(estimatedSize(file));
  Writer w(out);
  w.raw("{\n");
  if (file.groups) {
    w.raw("  \"groups\" : ");
    writeArray(w, *file.groups, writeGroup);
    w.raw(",\n");
  }
  w.raw("  \"tasks\" : ");
  writeArray(w, file.tasks, writeTask);
  w.raw(",\n  \"version\" : ");
  w.integer(file.version);
  w.raw("\n}");
  // Text from outside the reader (a file name, say) may hold bytes that are not UTF-8.
  if (!json::isValidUtf8(out)) out = json::sanitizeUtf8(out);
  return out;
}

TaskFile decodeTaskFile(std::string_view bytes) {
  // Small files (the usual case) share one parser per thread: a fresh parser's buffers cost more
  // to allocate and fault in than reading such a file. A larger file gets a parser of its own,
  // freed on return, so that its buffers (a few times the file) do not stay allocated beside the
  // records and a file written from them.
  thread_local dom::parser shared;
  std::optional<dom::parser> own;
  dom::parser& parser = bytes.size() <= kSharedParserBytes ? shared : own.emplace();
  dom::element document;
  simdjson::error_code error = parser.allocate(std::max(bytes.size(), parser.capacity()), maxDepth);
  if (error == simdjson::SUCCESS) error = parser.parse(bytes.data(), bytes.size()).get(document);
  if (error != simdjson::SUCCESS) throw json::DecodeError(simdjson::error_message(error));

  const Members m(document, Place{}, root::names);
  TaskFile file;
  file.version = m.integer(root::version);
  const dom::array tasks = m.list(root::tasks);
  file.tasks.reserve(tasks.size());
  std::size_t index = 0;
  for (const dom::element e : tasks) file.tasks.push_back(decodeTask(e, index++));
  if (m.has(root::groups)) {
    const dom::array groups = m.list(root::groups);
    file.groups.emplace();
    file.groups->reserve(groups.size());
    index = 0;
    for (const dom::element e : groups) file.groups->push_back(decodeGroup(e, index++));
  }
  return file;
}

}  // namespace murvel
