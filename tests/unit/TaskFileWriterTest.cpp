// The copying re-encoder against the full encoder, byte for byte, over random files and random
// sequences of the changes the tools make, with the unchanged tasks found by comparing and as
// the change tells them.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskFileWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>

namespace murvel {
namespace {

using namespace std::chrono;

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

TEST(TaskFileWriter, CopyingGivesTheBytesOfAFullEncodingAndTheyReadBack) {
  std::size_t readBack = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomFiles random(seed);
    TaskFile file = random.file();
    file.version = 2;
    EncodedTaskFile encoded = encodeTaskFilePlaces(file);
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      TaskFile next = file;
      const UnchangedEnds told = random.change(next);
      const EncodedTaskFile full = encodeTaskFilePlaces(next);
      const EncodedTaskFile again = reencodeTaskFile(next, encoded, unchangedEnds(next.tasks, file.tasks));
      ASSERT_EQ(reencodeTaskFile(next, encoded, told).bytes, full.bytes);
      ASSERT_EQ(again.bytes, full.bytes);
      ASSERT_EQ(again.bytes, encodeTaskFile(next));
      ASSERT_EQ(again.tasks, full.tasks);
      ASSERT_EQ(again.readsBack, full.readsBack);
      for (std::size_t i = 0; i < again.tasks.size(); ++i) {
        const ByteSpan span = again.tasks[i];
        const EncodedTaskFile alone = encodeTaskFilePlaces(TaskFile{.tasks = {next.tasks[i]}, .groups = std::nullopt});
        ASSERT_EQ(again.bytes.substr(span.begin, span.end - span.begin),
                  alone.bytes.substr(alone.tasks.at(0).begin, alone.tasks.at(0).end - alone.tasks.at(0).begin));
      }
      if (again.readsBack) {
        // What a repository keeps after writing these bytes is what reading them gives.
        TaskFile stored = next;
        storedPrecision(stored.tasks);
        ASSERT_EQ(decodeTaskFile(again.bytes), stored);
        ++readBack;
      }
      file = std::move(next);
      encoded = again;
    }
  }
  // The flaws are rare: most steps write records that read back, and copy.
  EXPECT_GT(readBack, 2500u);
}

}  // namespace
}  // namespace murvel
