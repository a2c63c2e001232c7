// A plain reader of the task file, kept beside the fast one as its oracle.
//
// The product reads the file with a hand-written handler on Boost.JSON's streaming parser. If that
// reader ever refused a good file, the next change would move the person's file aside and start a
// fresh one. This reader takes the slow and obvious way: the whole text into a Boost.JSON
// document, then each record from it, rule by rule in the order of the fields. The tests and the
// fuzz target read every input with both and require the same refusal with the same text, or the
// same records. Dates are read by the program's one ISO 8601 parser, which has tests of its own.
//
// Header-only, so that the fuzz targets can use it without the rest of the test support.
#pragma once

#include "core/model/TaskFile.h"
#include "core/model/TaskFileCodec.h"
#include "core/text/JsonFields.h"
#include "core/text/JsonParse.h"
#include "core/text/Time.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murvel::testing {

namespace reference {

// A date member: a string holding an ISO 8601 date-time with "Z" or a numeric offset.
inline Instant date(const json::Fields& object, std::string_view key) {
  const std::string text = object.string(key);
  const std::optional<Instant> instant = parseIso8601(text);
  if (!instant) object.fail(key, "expected an ISO 8601 date, found \"" + text + "\"");
  return *instant;
}

// An optional date: absent and null both mean none.
inline std::optional<Instant> optDate(const json::Fields& object, std::string_view key) {
  if (object.optAny(key) == nullptr) return std::nullopt;
  return date(object, key);
}

inline TaskItem task(const json::Fields& object) {
  TaskItem task;
  task.id = object.string("id");
  task.title = object.string("title");
  task.notes = object.string("notes");
  task.list = TaskList(object.string("list"));
  task.isDone = object.boolean("isDone");
  task.createdAt = date(object, "createdAt");
  task.updatedAt = date(object, "updatedAt");
  task.completedAt = optDate(object, "completedAt");
  task.deadline = optDate(object, "deadline");
  task.deadlineHasTime = object.optBoolean("deadlineHasTime");
  return task;
}

inline TaskGroup group(const json::Fields& object) {
  TaskGroup group;
  group.id = object.string("id");
  group.title = object.string("title");
  group.symbol = object.string("symbol");
  return group;
}

}  // namespace reference

/// Reads a task file the plain way; throws json::DecodeError as decodeTaskFile does. The text
/// must be one strict JSON text (json::parse: no comments, valid UTF-8, nesting up to 10,000,
/// no number beyond a double; a repeated member counts with its last value), and the document
/// an object with an integer "version", an array "tasks" of task objects and optionally (absent
/// or null meaning none) an array "groups" of group objects. The first flaw in that order is
/// the one named. Members the format does not name are ignored.
inline TaskFile referenceDecodeTaskFile(std::string_view bytes) {
  const json::value document = json::parse(bytes);
  const json::Fields root(document, "");
  TaskFile file;
  file.version = root.integer("version");
  const json::array& tasks = root.list("tasks");
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    file.tasks.push_back(reference::task(json::Fields(tasks[i], root.at("tasks", i))));
  }
  if (const json::array* groups = root.optList("groups")) {
    file.groups.emplace();
    for (std::size_t i = 0; i < groups->size(); ++i) {
      file.groups->push_back(reference::group(json::Fields((*groups)[i], root.at("groups", i))));
    }
  }
  return file;
}

/// Reads `bytes` with decodeTaskFile and with the reference reader. Gives nothing when both
/// refuse the file with the same text or both give the same records, else how they differ.
inline std::optional<std::string> taskFileReadersDisagree(std::string_view bytes) {
  struct Outcome {
    std::optional<TaskFile> file;
    std::string error;
  };
  const auto read = [&](TaskFile (*decode)(std::string_view)) {
    Outcome outcome;
    try {
      outcome.file = decode(bytes);
    } catch (const json::DecodeError& e) {
      outcome.error = e.what();
    }
    return outcome;
  };
  const Outcome fast = read(&decodeTaskFile);
  const Outcome plain = read(&referenceDecodeTaskFile);

  if (!fast.file || !plain.file) {
    if (!fast.file && !plain.file && fast.error == plain.error) return std::nullopt;
    const auto told = [](const Outcome& o) { return o.file ? std::string("read the file") : "refused: " + o.error; };
    return "decodeTaskFile " + told(fast) + "; the reference " + told(plain);
  }
  const TaskFile& a = *fast.file;
  const TaskFile& b = *plain.file;
  if (a.version != b.version) {
    return "version " + std::to_string(a.version) + " against " + std::to_string(b.version) + " in the reference";
  }
  if (a.tasks.size() != b.tasks.size()) {
    return std::to_string(a.tasks.size()) + " tasks against " + std::to_string(b.tasks.size()) + " in the reference";
  }
  for (std::size_t i = 0; i < a.tasks.size(); ++i) {
    if (!(a.tasks[i] == b.tasks[i])) return "tasks[" + std::to_string(i) + "] differs from the reference";
  }
  if (a.groups == b.groups) return std::nullopt;
  if (a.groups.has_value() != b.groups.has_value()) {
    return std::string("groups ") + (a.groups ? "present" : "absent") + " in decodeTaskFile only";
  }
  return "groups differ from the reference";
}

}  // namespace murvel::testing
