// Random task files from a seeded generator, and random changes of them as the operations make
// them: for the tests that hold two ways of doing one thing against each other.
#pragma once

#include "core/model/TaskFile.h"
#include "core/model/TaskFileWriter.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::testing {

// Random records from a seeded generator: text with what escaping and UTF-8 make hard, instants
// with fractions of a second, deadlines with and without a time, and now and then a flaw the
// writer has to repair (bytes that are not UTF-8) or cannot write back (a year past 9999).
class RandomFiles {
 public:
  explicit RandomFiles(unsigned seed) : random_(seed) {}

  bool chance(int percent) { return pick(100) < static_cast<std::size_t>(percent); }
  bool rarely() { return pick(500) == 0; }
  std::size_t pick(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

  std::string text(std::size_t maxPieces) {
    static constexpr std::array<std::string_view, 16> pieces{
        "Купить", " хлеб", "«Ашан»", "\"кавычки\"", "\\", "/", "\n", "\t", "\x01", "🙂", "\u2028", "ё", "a", " ", "{}", "…"};
    std::string s;
    for (std::size_t n = pick(maxPieces + 1); n > 0; --n) s += pieces[pick(pieces.size())];
    if (rarely()) s += "\xff\xfe";  // not UTF-8
    return s;
  }

  Instant instant() {
    using namespace std::chrono;
    if (rarely()) return sys_days{year{12000} / 1 / 1};  // beyond what the file holds
    return Instant{milliseconds{1'600'000'000'000LL + static_cast<long long>(pick(200'000'000)) * 997}};
  }

  std::string id() {
    std::string s(4, 'a');
    for (char& c : s) c = "abcdefghjk23456789"[pick(18)];
    return s;
  }

  TaskItem task(const std::vector<TaskGroup>& groups) {
    TaskItem t{.id = id(), .title = text(4), .notes = chance(50) ? text(6) : "", .list = TaskList(groupId(groups))};
    if (t.title.empty()) t.title = "x";
    t.createdAt = instant();
    t.updatedAt = instant();
    if (chance(50)) setDone(t, true);
    if (chance(40)) setDeadline(t);
    return t;
  }

  void setDone(TaskItem& t, bool done) {
    t.isDone = done;
    t.completedAt = done ? std::optional(instant()) : std::nullopt;
  }

  void setDeadline(TaskItem& t) {
    t.deadline = instant();
    t.deadlineHasTime = chance(50);
  }

  TaskGroup group() { return TaskGroup{"g" + id(), text(2), chance(50) ? "folder.fill" : text(1)}; }

  std::string groupId(const std::vector<TaskGroup>& groups) {
    return groups.empty() || chance(5) ? "work" : groups[pick(groups.size())].id;
  }

  TaskFile file() {
    TaskFile f;
    if (chance(85)) {
      f.groups.emplace();
      for (std::size_t n = pick(4); n > 0; --n) f.groups->push_back(group());
    }
    for (std::size_t n = pick(25); n > 0; --n) f.tasks.push_back(task(groups(f)));
    return f;
  }

  // One change as an operation makes it: a task added, one field of a task changed, a task
  // completed, reopened or removed, a group added, renamed or removed. Gives the tasks it left
  // alone, as the operation tells them.
  UnchangedEnds change(TaskFile& f) {
    std::vector<TaskItem>& tasks = f.tasks;
    const std::size_t kind = pick(tasks.empty() ? 1 : 11);
    if (kind == 0) {
      tasks.push_back(task(groups(f)));
      return {tasks.size() - 1, 0};
    }
    if (kind >= 8) {
      changeGroups(f, kind);
      return {tasks.size(), 0};
    }
    const std::size_t i = pick(tasks.size());
    const UnchangedEnds same{i, tasks.size() - 1 - i};
    TaskItem& t = tasks[i];
    t.updatedAt = instant();
    switch (kind) {
      case 1: t.title = text(4) + "!"; break;
      case 2: t.notes = text(6); break;
      case 3: t.list = TaskList(groupId(groups(f))); break;
      case 4: setDone(t, !t.isDone); break;
      case 5: setDeadline(t); break;
      case 6:
        t.deadline.reset();
        t.deadlineHasTime.reset();
        break;
      default: tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return same;
  }

 private:
  static const std::vector<TaskGroup>& groups(const TaskFile& f) {
    static const std::vector<TaskGroup> none;
    return f.groups ? *f.groups : none;
  }

  void changeGroups(TaskFile& f, std::size_t kind) {
    if (!f.groups) f.groups.emplace();
    std::vector<TaskGroup>& gs = *f.groups;
    if (kind == 8 || gs.empty()) gs.push_back(group());
    else if (kind == 9) gs[pick(gs.size())].title = text(2) + "?";
    else gs.erase(gs.begin() + static_cast<std::ptrdiff_t>(pick(gs.size())));
  }

  std::mt19937 random_;
};

}  // namespace murvel::testing
