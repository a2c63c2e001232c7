// Adding, changing and deleting tasks, the resolution of references, and task ids.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "core/store/MurvelError.h"
#include "core/store/TaskRepository.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <variant>

namespace murvel {
namespace {

using namespace std::chrono;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Fields not named here keep their default values, so whole tasks can be compared without setting
// times or notes.
TaskItem task(std::string id, std::string title, bool isDone = false) {
  return {.id = std::move(id), .title = std::move(title), .list = TaskList::work, .isDone = isDone};
}

// What `call` throws, as kind and text.
template <typename Call>
std::pair<MurvelError::Kind, std::string> failure(Call call) {
  // Only MurvelError is caught. An exception of another type passes through and fails the test
  // under its own name, not as a wrong pair.
  try {
    call();
  } catch (const MurvelError& e) {
    return {e.kind(), e.what()};
  }
  // ADD_FAILURE records the failure and goes on, which a function returning a value needs: the
  // fatal macros contain a bare return. The empty pair then goes to the caller's comparison.
  ADD_FAILURE() << "no MurvelError";
  return {};
}

TEST(TaskRepository, ResolveFindsTheOneTaskMeant) {
  // The numbers at the right are positions in the vector, which is what resolve returns. Done and
  // open tasks with related titles are mixed so that each step of the search has a rival to
  // reject.
  const std::vector<TaskItem> tasks{
      task("k3mf", "Позвонить маме"),         // 0
      task("a2b3", "Позвонить врачу", true),  // 1
      task("x7y8", "Отчёт", true),            // 2
      task("p9q2", "Отчёт"),                  // 3
      task("r4s5", "Отчёт за май", true),     // 4
      task("c2c2", "Купить молоко"),          // 5
      task("d3d3", "Купить хлеб"),            // 6
      task("e4e4", "Прочитать про k3mf"),     // 7
      task("f5f5", "Старое", true),           // 8
      task("g6g6", "Старое письмо", true),    // 9
  };
  using Kind = MurvelError::Kind;
  using Failure = std::pair<Kind, std::string>;
  using Expected = std::variant<std::size_t, Failure>;
  // A row expects either a position or a failure with its exact text. For "отчёт" the tasks 2, 3
  // and 4 contain the word and only 3 is open, so 3 is the answer. For "стар" both hits are done,
  // so nothing singles one out and the reference is ambiguous.
  struct Case {
    std::string_view reference;
    Expected expected;
  } cases[] = {
      // clang-format off
      {"k3mf",            0u},  // the id wins over a title that contains it
      {"[K3MF]",          0u},
      {" #k3mf\n",        0u},
      {"позвонить",       0u},  // the only open one of several
      {"ПОЗВОНИТЬ ВРАЧУ", 1u},  // whole title, done or not
      {"врачу",           1u},  // the only hit, done or not
      {"отчёт",           3u},  // two equal titles: the open one of all three hits
      {"стар",            std::pair{Kind::ambiguous, "По «стар» нашлось несколько задач: [f5f5] Старое; "
                                                     "[g6g6] Старое письмо. Укажите id."}},
      {"Купить",          std::pair{Kind::ambiguous, "По «Купить» нашлось несколько задач: [c2c2] Купить молоко; "
                                                     "[d3d3] Купить хлеб. Укажите id."}},
      {" кефир ",         std::pair{Kind::notFound, "Задача « кефир » не найдена."}},
      {"старое",          8u},  // one whole title, though a longer one contains it
      {"[ a2b3]",         std::pair{Kind::notFound, "Задача «[ a2b3]» не найдена."}},  // not an id with the space
      {"#",               std::pair{Kind::invalid, "Не указана задача."}},
      {" [] \n",          std::pair{Kind::invalid, "Не указана задача."}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    // The alternative held by the variant decides whether the call must return or throw.
    if (const auto* index = std::get_if<std::size_t>(&c.expected)) {
      EXPECT_EQ(TaskRepository::resolve(c.reference, tasks), *index);
    } else {
      EXPECT_EQ(failure([&] { TaskRepository::resolve(c.reference, tasks); }), std::get<Failure>(c.expected));
    }
  }
}

TEST(TaskRepository, AnAmbiguousReferenceListsTheFirstFiveMatches) {
  std::vector<TaskItem> tasks;
  // Seven open tasks with the word in their titles: neither an exact title nor the open state can
  // narrow them down.
  for (int i = 1; i <= 7; ++i) tasks.push_back(task("t" + std::to_string(i), "Задача " + std::to_string(i)));
  // Caught by hand because failure() keeps just the kind and text, while this test also needs the
  // matches and the reference.
  try {
    TaskRepository::resolve("задача", tasks);
    FAIL() << "resolved";
  } catch (const MurvelError& e) {
    EXPECT_STREQ(e.what(),
                 "По «задача» нашлось несколько задач: [t1] Задача 1; [t2] Задача 2; [t3] Задача 3; [t4] Задача 4; "
                 "[t5] Задача 5. Укажите id.");
    // The message stops after five tasks, but the exception carries the seven of them in file
    // order.
    EXPECT_EQ(e.matches(), tasks);
    EXPECT_EQ(e.reference(), "задача");
  }
}

TEST(TaskRepository, MakeIdDrawsFourCharactersFromTheWholeAlphabet) {
  std::set<char> seen;
  // Passed to makeID as the ids already taken. Four characters out of 31 give 923,521 ids, so with
  // up to 3,000 taken an even draw is likely to hit a used one now and then, and the check below
  // also covers that case.
  std::unordered_set<std::string> existing;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = TaskRepository::makeID(existing);
    ASSERT_EQ(id.size(), 4u);
    EXPECT_FALSE(existing.contains(id));
    existing.insert(id);
    seen.insert(id.begin(), id.end());
  }
  // 12,000 draws leave no character out unless the choice is broken.
  EXPECT_EQ(seen, std::set<char>(TaskRepository::idAlphabet.begin(), TaskRepository::idAlphabet.end()));
  // Fixes the size separately, because the comparison above takes its expected set from the
  // alphabet itself and would also accept a shorter one.
  EXPECT_EQ(TaskRepository::idAlphabet.size(), 31u);
}

// Each test gets its own directory and repository, so it starts without a task file. The registry
// is shared by the process and has to be reset separately.
class TaskOperationsTest : public ::testing::Test {
 protected:
  void TearDown() override { TaskGroups::setCurrent(TaskGroups::defaults()); }
  std::filesystem::path file() const { return dir.path() / "tasks.json"; }
  // The task as the file gives it back: instants to the second.
  static TaskItem stored(TaskItem t) {
    for (Instant* i : {&t.createdAt, &t.updatedAt}) *i = floor<seconds>(*i);
    for (std::optional<Instant>* i : {&t.completedAt, &t.deadline}) {
      if (*i) **i = floor<seconds>(**i);
    }
    return t;
  }
  TaskItem add(std::string_view title) { return repo.add(title, "", TaskList::work, std::nullopt, false); }

  // Declared before the repository, because members are built in this order and the repository
  // takes its path; destruction runs the other way, so the repository goes first.
  TempDir dir;
  TaskRepository repo{dir.path()};
};

TEST_F(TaskOperationsTest, AddStoresATrimmedTaskWithAFreshId) {
  // The two readings of the clock enclose the call, so the creation time can be checked without
  // knowing it exactly.
  const Instant before = currentInstant();
  const TaskItem first = repo.add("  Купить хлеб \n", "   ", TaskList::work, std::nullopt, true);
  const Instant after = currentInstant();
  EXPECT_EQ(first.title, "Купить хлеб");
  EXPECT_EQ(first.notes, "");
  EXPECT_EQ(first.list, TaskList::work);
  EXPECT_FALSE(first.isDone);
  EXPECT_TRUE(first.createdAt >= before && first.createdAt <= after);
  EXPECT_EQ(first.updatedAt, first.createdAt);
  // The last argument of add was true, yet without a deadline the flag stays empty rather than
  // true or false.
  EXPECT_FALSE(first.completedAt || first.deadline || first.deadlineHasTime);

  // The half second shows where precision is lost: the returned task still has it, while the one
  // loaded from the file has only 15:00:00.
  const Instant deadline = *parseIso8601("2025-03-05T15:00:00Z") + 500ms;
  const TaskItem second = repo.add("Отчёт", " к пятнице\n", TaskList::personal, deadline, false);
  EXPECT_EQ(second.notes, "к пятнице");
  EXPECT_EQ(second.deadline, deadline);
  EXPECT_EQ(second.deadlineHasTime, false);
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(repo.load(), (std::vector{stored(first), stored(second)}));
}

TEST_F(TaskOperationsTest, AddChecksTheGroupAgainstTheFileJustRead) {
  EXPECT_EQ(failure([&] { add(" \n\t"); }),
            std::pair(MurvelError::Kind::invalid, std::string("У задачи должно быть название.")));
  // Holds only because nothing before it in this test touches the directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "refused before the lock file is even opened";

  // A file written by hand, whose only group is g1, so the registry and the file disagree about
  // which groups exist.
  writeFile(file(), R"({"version":2,"tasks":[],"groups":[{"id":"g1","title":"Один","symbol":""}]})");
  const std::string before = readFile(file());
  // The registry still holds the defaults; the file no longer has "work".
  EXPECT_EQ(failure([&] { add("Хлеб"); }),
            std::pair(MurvelError::Kind::invalid, std::string("Группа «work» не найдена.")));
  EXPECT_EQ(readFile(file()), before);
  // The reverse case: g1 is not among the defaults but is in the file, and the file decides.
  EXPECT_EQ(repo.add("Хлеб", "", TaskList("g1"), std::nullopt, false).list, TaskList("g1"));
}

// The deadline of a change is an optional inside an optional. An empty outer one leaves the
// deadline alone, a full outer one with an empty inner one removes it, and one with a value
// replaces it.
TEST_F(TaskOperationsTest, UpdateTreatsTheDeadlineInThreeWays) {
  const Instant deadline = *parseIso8601("2025-03-05T15:00:00Z");
  const TaskItem added = repo.add("Отчёт", "", TaskList::work, deadline, true);

  const TaskItem renamed = repo.update(added.id, {.title = " Отчёт за май\n", .deadlineHasTime = false});
  EXPECT_EQ(renamed.title, "Отчёт за май");
  EXPECT_EQ(renamed.deadline, deadline);
  EXPECT_EQ(renamed.deadlineHasTime, true) << "the flag is ignored while the deadline is not given";
  EXPECT_GE(renamed.updatedAt, added.updatedAt);

  // The outer optional must be made explicitly. A plain nullopt would leave it empty, which means
  // "not given", and the old deadline would stay.
  const TaskItem cleared = repo.update(added.id, {.deadline = std::make_optional(std::optional<Instant>())});
  EXPECT_FALSE(cleared.deadline || cleared.deadlineHasTime);
  const std::string text = readFile(file());
  // One search covers both keys, since "deadlineHasTime" contains "deadline" too: a cleared
  // deadline leaves neither in the file.
  EXPECT_EQ(text.find("deadline"), std::string::npos) << text;

  const Instant later = deadline + days(2);
  const TaskItem moved = repo.update("[" + added.id + "]", {.deadline = std::make_optional(std::optional(later))});
  EXPECT_EQ(moved.deadline, later);
  // No flag came with the new deadline, so it counts as day only. The earlier true went away with
  // the cleared deadline.
  EXPECT_EQ(moved.deadlineHasTime, false);
  EXPECT_EQ(repo.load(), std::vector{stored(moved)});
}

TEST_F(TaskOperationsTest, UpdateSetsCompletedAtOnlyWhenDoneChanges) {
  const TaskItem added = add("Хлеб");
  const TaskItem done = repo.update(added.id, {.isDone = true});
  ASSERT_TRUE(done.completedAt);
  // Both times come from one moment, so they are equal to the last fraction.
  EXPECT_EQ(done.completedAt, done.updatedAt);

  const TaskItem again = repo.update(added.id, {.notes = " купить ", .list = TaskList("nowhere"), .isDone = true});
  // Marking a done task as done again keeps the first completion time. It is now cut to the second
  // because this update read the task back from the file.
  EXPECT_EQ(again.completedAt, floor<seconds>(*done.completedAt));
  EXPECT_EQ(again.notes, "купить");
  EXPECT_EQ(again.list, TaskList("nowhere")) << "the list is not checked here";

  const TaskItem reopened = repo.update(added.id, {.isDone = false});
  EXPECT_FALSE(reopened.isDone);
  EXPECT_FALSE(reopened.completedAt);
}

TEST_F(TaskOperationsTest, RefusedChangesLeaveTheFileByteForByte) {
  const TaskItem bread = add("Хлеб");
  add("Молоко");
  const std::string before = readFile(file());
  using Kind = MurvelError::Kind;
  struct Case {
    // The calls capture by reference, so `bread` and the fixture must still exist when the loop
    // runs them.
    std::function<void()> call;
    std::pair<Kind, std::string> expected;
  } cases[] = {
      {[&] { repo.update(bread.id, {.title = " \n"}); }, {Kind::invalid, "Название не может быть пустым."}},
      {[&] { repo.update("#", {.isDone = true}); }, {Kind::invalid, "Не указана задача."}},
      {[&] { repo.update(" кефир ", {}); }, {Kind::notFound, "Задача « кефир » не найдена."}},
      {[&] { repo.deleteTask("кефир"); }, {Kind::notFound, "Задача «кефир» не найдена."}},
      {[&] { repo.deleteTask(""); }, {Kind::invalid, "Не указана задача."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.second);
    EXPECT_EQ(failure(c.call), c.expected);
    // Compared after each call, not once at the end, so a change to the file is reported under the
    // case that made it.
    EXPECT_EQ(readFile(file()), before);
  }
}

TEST_F(TaskOperationsTest, DeleteRemovesOneTaskAndKeepsTheOrder) {
  // Declarators in one declaration are initialised from left to right, so the file holds the tasks
  // in the order a, b, c.
  const TaskItem a = add("Хлеб"), b = add("Молоко"), c = add("Сыр");
  // Found by title in another case. The returned task was read from the file, hence the comparison
  // at second precision.
  EXPECT_EQ(repo.deleteTask("молоко"), stored(b));
  EXPECT_EQ(repo.load(), (std::vector{stored(a), stored(c)}));
}

}  // namespace
}  // namespace murvel
