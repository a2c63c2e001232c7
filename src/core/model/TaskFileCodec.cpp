#include "core/model/TaskFileCodec.h"

#include "core/model/TaskFilePlainReader.h"
#include "core/text/JsonFields.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvel {

namespace {

// The full reading half of the codec (the writing half is TaskFileWriter.cpp; files in its form
// take the quick reader, TaskFilePlainReader.cpp). Boost.JSON's parser checks the text as it goes (syntax, UTF-8, nesting) and hands every value
// to the Reader below, which fills the records straight away: no document is built. A flaw of
// shape is only noted while the text is read, so that a syntax error anywhere still wins; when
// the text is complete, the members are checked in a fixed order, so that a file with several
// flaws always names the same one. The last occurrence of a repeated member counts.

constexpr std::size_t maxDepth = 10000;  // as json::parse allows

// The JSON type of a value, named in messages as json::Fields names it. Every number is held as
// `double_`, whatever the parser made of it: the format only asks whether it is an integer.
using Kind = boost::json::kind;
constexpr Kind kNumber = Kind::double_;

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

// What one member held: its kind, and its value where the format needs one.
struct Held {
  bool present = false;
  Kind kind = Kind::null;
  bool boolean = false;
  std::optional<std::int64_t> integer;  // a number that is an integer by json::asInteger's rules
  std::string text;                     // a string; its buffer is reused from object to object
};

// The members of one object that the format names (N of them, in `names`), by slot, with the
// checks that turn them into values. A check that fails throws DecodeError naming the member.
template <std::size_t N>
class Members {
 public:
  explicit Members(const std::array<std::string_view, N>& names) : names_(names) {}

  void start(Place place) {
    place_ = place;
    for (Held& held : held_) held.present = false;
  }

  // The slot of member `key`, or N when the format does not name it.
  std::size_t slot(std::string_view key) const {
    for (std::size_t slot = 0; slot < N; ++slot) {
      const std::string_view name = names_[slot];
      // Length and first letter first: most names differ there, and no name is empty.
      if (key.size() == name.size() && key[0] == name[0] && key == name) return slot;
    }
    return N;
  }

  // Notes that member `slot` holds a value of `kind`, and returns it for the value itself.
  Held& hold(std::size_t slot, Kind kind) {
    Held& held = held_[slot];
    held.present = true;
    held.kind = kind;
    held.integer.reset();
    return held;
  }

  const Place& place() const { return place_; }

  // Present and not null: an optional member that counts.
  bool has(std::size_t slot) const { return held_[slot].present && held_[slot].kind != Kind::null; }

  std::string string(std::size_t slot) const { return required(slot, Kind::string, "string").text; }
  bool boolean(std::size_t slot) const { return required(slot, Kind::bool_, "boolean").boolean; }

  std::int64_t integer(std::size_t slot) const {
    const Held& held = required(slot, kNumber, "integer");
    if (!held.integer) wrongType(slot, "integer");
    return *held.integer;
  }

  // Only the kind: the elements of the lists are read as they come.
  void list(std::size_t slot) const { required(slot, Kind::array, "array"); }

  Instant date(std::size_t slot) const {
    const std::string& text = required(slot, Kind::string, "string").text;
    const std::optional<Instant> instant = parseIso8601(text);
    if (!instant) fail(slot, "expected an ISO 8601 date, found \"" + text + "\"");
    return *instant;
  }

  std::optional<std::string> optString(std::size_t slot) const { return has(slot) ? std::optional(string(slot)) : std::nullopt; }
  std::optional<bool> optBoolean(std::size_t slot) const { return has(slot) ? std::optional(boolean(slot)) : std::nullopt; }
  std::optional<Instant> optDate(std::size_t slot) const { return has(slot) ? std::optional(date(slot)) : std::nullopt; }

 private:
  const Held& required(std::size_t slot, Kind kind, std::string_view expected) const {
    const Held& held = held_[slot];
    if (!held.present) fail(slot, "missing");
    if (held.kind == Kind::null) fail(slot, "null");
    if (held.kind != kind) wrongType(slot, expected);
    return held;
  }

  [[noreturn]] void wrongType(std::size_t slot, std::string_view expected) const {
    fail(slot, json::wrongKind(expected, held_[slot].kind));
  }

  [[noreturn]] void fail(std::size_t slot, std::string_view what) const {
    throw json::DecodeError(json::decodeMessage(place_.member(names_[slot]), what));
  }

  const std::array<std::string_view, N>& names_;
  Place place_;
  std::array<Held, N> held_{};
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

TaskItem decodeTask(const Members<task::names.size()>& m) {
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

TaskGroup decodeGroup(const Members<group::names.size()>& m) {
  return TaskGroup{m.string(group::id), m.string(group::title), m.string(group::symbol)};  // checked in this order
}

// One list of the root ("tasks", "groups"): its records as they are read, and the first flaw
// among its elements.
template <typename Record, std::size_t N>
struct ListReader {
  std::string_view name;
  Members<N> members;
  std::vector<Record> records{};
  std::string flaw{};
  std::size_t next = 0;  // index of the next element

  void restart() {
    records.clear();
    flaw.clear();
    next = 0;
  }
  void note(std::string message) {
    if (flaw.empty()) flaw = std::move(message);
  }
  // An element that is not an object.
  void notObject(Kind kind) {
    note(json::decodeMessage(Place{name, next++}.object(), json::wrongKind("object", kind)));
  }
  void startObject() { members.start(Place{name, next++}); }
  template <typename Decode>
  void endObject(Decode decode) {
    try {
      records.push_back(decode(members));
    } catch (const json::DecodeError& e) {
      note(e.what());
    }
  }
};

// The handler Boost.JSON's basic_parser calls for each piece of the text.
class Reader {
 public:
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  explicit Reader(std::size_t bytes) {
    // About one record per 300 bytes, the size of a task as this program writes it.
    tasks_.records.reserve(bytes / 300 + 1);
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return open(Kind::object); }
  bool on_object_end(std::size_t, boost::system::error_code&) { return close(); }
  bool on_array_begin(boost::system::error_code&) { return open(Kind::array); }
  bool on_array_end(std::size_t, boost::system::error_code&) { return close(); }

  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    const std::string_view key = whole(s);
    if (skip_ == 0) {
      if (at_ == At::root) slot_ = root_.slot(key);
      else if (at_ == At::task) slot_ = tasks_.members.slot(key);
      else if (at_ == At::group) slot_ = groups_.members.slot(key);
    }
    part_.clear();
    return true;
  }

  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    if (Held* held = scalar(Kind::string)) held->text.assign(whole(s));
    part_.clear();
    return true;
  }

  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code&) {
    if (Held* held = scalar(kNumber)) held->integer = i;
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::system::error_code&) {
    Held* held = scalar(kNumber);
    if (held && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      held->integer = static_cast<std::int64_t>(u);
    }
    return true;
  }
  bool on_double(double d, boost::json::string_view, boost::system::error_code&) {
    if (!std::isfinite(d) && outOfRange_.empty()) outOfRange_ = "number out of range";  // as json::parse
    if (Held* held = scalar(kNumber)) held->integer = json::asInteger(d);
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    if (Held* held = scalar(Kind::bool_)) held->boolean = b;
    return true;
  }
  bool on_null(boost::system::error_code&) {
    scalar(Kind::null);
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

  // The file, once the whole text has been read without a syntax error.
  TaskFile finish() {
    if (!outOfRange_.empty()) throw json::DecodeError(outOfRange_);
    if (rootKind_ != Kind::object) {
      throw json::DecodeError(json::decodeMessage("document", json::wrongKind("object", rootKind_)));
    }
    TaskFile file;
    file.version = root_.integer(root::version);
    root_.list(root::tasks);
    if (!tasks_.flaw.empty()) throw json::DecodeError(tasks_.flaw);
    file.tasks = std::move(tasks_.records);
    if (root_.has(root::groups)) {
      root_.list(root::groups);
      if (!groups_.flaw.empty()) throw json::DecodeError(groups_.flaw);
      file.groups = std::move(groups_.records);
    }
    return file;
  }

 private:
  // The container the parser is in, as far as the format is concerned.
  enum class At : unsigned char { start, root, tasks, task, groups, group, end };

  std::string_view whole(boost::json::string_view last) {
    if (part_.empty()) return {last.data(), last.size()};
    part_.append(last.data(), last.size());
    return part_;
  }

  // Root members and object members take the slot of their key; other values have none.
  template <std::size_t N>
  Held* slotOf(Members<N>& members, Kind kind) {
    return slot_ < N ? &members.hold(slot_, kind) : nullptr;
  }

  // A value that is neither an object nor an array. Returns where it is to be kept, if anywhere.
  Held* scalar(Kind kind) {
    if (skip_ > 0) return nullptr;
    switch (at_) {
      case At::start: rootKind_ = kind; at_ = At::end; return nullptr;
      case At::root: return slotOf(root_, kind);
      case At::task: return slotOf(tasks_.members, kind);
      case At::group: return slotOf(groups_.members, kind);
      case At::tasks: tasks_.notObject(kind); return nullptr;
      case At::groups: groups_.notObject(kind); return nullptr;
      case At::end: return nullptr;
    }
    return nullptr;
  }

  bool open(Kind kind) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    switch (at_) {
      case At::start:
        rootKind_ = kind;
        if (kind == Kind::object) at_ = At::root;
        else skip_ = 1;
        root_.start(Place{});
        return true;
      case At::root:
        slotOf(root_, kind);
        if (kind == Kind::array && slot_ == root::tasks) return enterList(tasks_, At::tasks);
        if (kind == Kind::array && slot_ == root::groups) return enterList(groups_, At::groups);
        break;
      case At::tasks: return openElement(tasks_, kind, At::task);
      case At::groups: return openElement(groups_, kind, At::group);
      case At::task: slotOf(tasks_.members, kind); break;
      case At::group: slotOf(groups_.members, kind); break;
      case At::end: break;
    }
    skip_ = 1;
    return true;
  }

  // A list of the root begins: what an earlier occurrence of it held no longer counts.
  template <typename List>
  bool enterList(List& list, At inside) {
    list.restart();
    at_ = inside;
    return true;
  }

  // An element of a list of the root: an object is read, anything else is a flaw and skipped.
  template <typename List>
  bool openElement(List& list, Kind kind, At inside) {
    if (kind == Kind::object) {
      list.startObject();
      at_ = inside;
    } else {
      list.notObject(kind);
      skip_ = 1;
    }
    return true;
  }

  bool close() {
    if (skip_ > 0) {
      if (--skip_ == 0 && at_ == At::start) at_ = At::end;
      return true;
    }
    switch (at_) {
      case At::root: at_ = At::end; break;
      case At::tasks:
      case At::groups: at_ = At::root; break;
      case At::task:
        tasks_.endObject(decodeTask);
        at_ = At::tasks;
        break;
      case At::group:
        groups_.endObject(decodeGroup);
        at_ = At::groups;
        break;
      case At::start:
      case At::end: break;
    }
    return true;
  }

  At at_ = At::start;
  std::size_t skip_ = 0;  // depth inside a container whose contents do not count
  std::size_t slot_ = 0;  // slot of the member whose value comes next
  std::string part_;      // the pieces of a key or string that arrives in several
  Kind rootKind_ = Kind::null;
  std::string outOfRange_;
  Members<root::names.size()> root_{root::names};
  ListReader<TaskItem, task::names.size()> tasks_{"tasks", Members<task::names.size()>{task::names}};
  ListReader<TaskGroup, group::names.size()> groups_{"groups", Members<group::names.size()>{group::names}};
};

}  // namespace

TaskFile decodeTaskFile(std::string_view bytes) { return decodeTaskFile(bytes, nullptr); }

TaskFile decodeTaskFile(std::string_view bytes, std::vector<ByteSpan>* places) {
  if (std::optional<TaskFile> file = decodePlainTaskFile(bytes, places)) return std::move(*file);
  return decodeTaskFileFully(bytes);
}

TaskFile decodeTaskFileFully(std::string_view bytes) {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  boost::json::basic_parser<Reader> parser(options, bytes.size());
  boost::system::error_code ec;
  const std::size_t read = parser.write_some(false, bytes.data(), bytes.size(), ec);
  if (!ec && read < bytes.size()) ec = boost::json::error::extra_data;
  if (ec) throw json::DecodeError(ec.message());
  return parser.handler().finish();
}

}  // namespace murvel
