#include "core/model/TaskFileCodec.h"

#include "core/text/Json.h"

namespace murvel {

namespace {

// Every object below is built with its members already in ascending name order, which is the
// order json::pretty writes them in.

json::value encodeGroup(const TaskGroup& group) {
  return json::object{{"id", group.id}, {"symbol", group.symbol}, {"title", group.title}};
}

json::value encodeTask(const TaskItem& task) {
  json::object o;
  if (task.completedAt) o["completedAt"] = formatIso8601(*task.completedAt);
  o["createdAt"] = formatIso8601(task.createdAt);
  if (task.deadline) o["deadline"] = formatIso8601(*task.deadline);
  if (task.deadlineHasTime) o["deadlineHasTime"] = *task.deadlineHasTime;
  o["id"] = task.id;
  o["isDone"] = task.isDone;
  o["list"] = task.list.rawValue;
  o["notes"] = task.notes;
  o["title"] = task.title;
  o["updatedAt"] = formatIso8601(task.updatedAt);
  return o;
}

Instant toInstant(const json::Fields& fields, std::string_view key, const std::string& text) {
  const std::optional<Instant> instant = parseIso8601(text);
  if (!instant) fields.fail(key, "expected an ISO 8601 date, found \"" + text + "\"");
  return *instant;
}

Instant date(const json::Fields& fields, std::string_view key) { return toInstant(fields, key, fields.string(key)); }

std::optional<Instant> optDate(const json::Fields& fields, std::string_view key) {
  const std::optional<std::string> text = fields.optString(key);
  if (!text) return std::nullopt;
  return toInstant(fields, key, *text);
}

TaskItem decodeTask(const json::value& v, std::string path) {
  const json::Fields f(v, std::move(path));
  TaskItem task;
  task.id = f.string("id");
  task.title = f.string("title");
  task.notes = f.string("notes");
  task.list = TaskList(f.string("list"));
  task.isDone = f.boolean("isDone");
  task.createdAt = date(f, "createdAt");
  task.updatedAt = date(f, "updatedAt");
  task.completedAt = optDate(f, "completedAt");
  task.deadline = optDate(f, "deadline");
  task.deadlineHasTime = f.optBoolean("deadlineHasTime");
  return task;
}

TaskGroup decodeGroup(const json::value& v, std::string path) {
  const json::Fields f(v, std::move(path));
  return TaskGroup{f.string("id"), f.string("title"), f.string("symbol")};
}

}  // namespace

std::string encodeTaskFile(const TaskFile& file) {
  json::object root;
  if (file.groups) {
    json::array groups;
    groups.reserve(file.groups->size());
    for (const TaskGroup& group : *file.groups) groups.push_back(encodeGroup(group));
    root["groups"] = std::move(groups);
  }
  json::array tasks;
  tasks.reserve(file.tasks.size());
  for (const TaskItem& task : file.tasks) tasks.push_back(encodeTask(task));
  root["tasks"] = std::move(tasks);
  root["version"] = file.version;
  return json::pretty(root);
}

TaskFile decodeTaskFile(std::string_view bytes) {
  const json::value document = json::parse(bytes);
  const json::Fields root(document, "");
  TaskFile file;
  file.version = root.integer("version");
  const json::array& tasks = root.list("tasks");
  file.tasks.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) file.tasks.push_back(decodeTask(tasks[i], root.at("tasks", i)));
  if (const json::array* groups = root.optList("groups")) {
    file.groups.emplace();
    file.groups->reserve(groups->size());
    for (std::size_t i = 0; i < groups->size(); ++i) {
      file.groups->push_back(decodeGroup((*groups)[i], root.at("groups", i)));
    }
  }
  return file;
}

}  // namespace murvel
