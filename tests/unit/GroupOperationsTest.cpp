// Adding, renaming and deleting groups, and what the registry holds afterwards.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "core/store/MurvelError.h"
#include "core/store/TaskRepository.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace murvel {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class GroupOperationsTest : public ::testing::Test {
 protected:
  // The current groups are shared by the whole process and the repository changes them, so they
  // are put back for the tests that follow.
  void TearDown() override { TaskGroups::setCurrent(TaskGroups::defaults()); }
  std::filesystem::path file() const { return dir.path() / "tasks.json"; }
  // Decodes the file itself, so the tests see what was written and not what the repository or the
  // registry holds in memory.
  std::optional<std::vector<TaskGroup>> storedGroups() const { return decodeTaskFile(readFile(file())).groups; }

  // Declared before repo, which works inside this folder: it is created first and destroyed last.
  TempDir dir;
  TaskRepository repo{dir.path()};
};

TEST_F(GroupOperationsTest, AddAppendsAGroupWithAFreshId) {
  const TaskGroup sport = repo.addGroup("  Спорт \n", " dumbbell.fill");
  // An id is 'g' and four characters of the alphabet. The size is asserted first because the next
  // lines index into the id, and the search starts at 1 to skip the 'g'.
  ASSERT_EQ(sport.id.size(), 5u);
  EXPECT_EQ(sport.id[0], 'g');
  EXPECT_EQ(sport.id.find_first_not_of(TaskRepository::idAlphabet, 1), std::string::npos) << sport.id;
  EXPECT_EQ(sport.title, "Спорт");
  EXPECT_EQ(sport.symbol, " dumbbell.fill") << "the symbol is stored as passed";
  // New groups go to the end, and the file and the registry must agree after the call.
  const std::vector<TaskGroup> expected{TaskGroups::defaults()[0], TaskGroups::defaults()[1], sport};
  EXPECT_EQ(storedGroups(), expected);
  EXPECT_EQ(TaskGroups::current(), expected);
  EXPECT_NE(repo.addGroup("Учёба", "").id, sport.id);
}

TEST_F(GroupOperationsTest, RenameKeepsTheIdAndSoTheTasks) {
  repo.add("Отчёт", "", TaskList::work, std::nullopt, false);
  // A group is found by its id or its title, whatever the case and the spaces around it: " WORK "
  // matches the id here, "офис" the new title below. The new title is trimmed before it is stored.
  const TaskGroup office = repo.updateGroup(" WORK ", " Офис ", "");
  EXPECT_EQ(office, (TaskGroup{"work", "Офис", ""}));
  // The task keeps the id "work" and takes the title from the registry, so a rename reaches it
  // without any change to the task.
  EXPECT_EQ(repo.load().at(0).list.title(), "Офис");
  // An empty optional leaves the field as it is, whereas the empty string passed above did replace
  // the symbol.
  EXPECT_EQ(repo.updateGroup("офис", std::nullopt, "building.2.fill"), (TaskGroup{"work", "Офис", "building.2.fill"}));
  EXPECT_EQ(TaskList::work.title(), "Офис");
  EXPECT_EQ(TaskGroups::current().at(0).symbol, "building.2.fill");
  EXPECT_THROW(repo.updateGroup("Работа", std::nullopt, std::nullopt), MurvelError);
}

TEST_F(GroupOperationsTest, DeleteRemovesAnEmptyGroupAndItsAliases) {
  repo.addGroup("Дом", "house.fill");
  EXPECT_EQ(TaskList::parse("личное"), TaskList::personal);
  // Returns the group it removed, and finds it by its title.
  EXPECT_EQ(repo.deleteGroup("Личное"), TaskGroups::defaults()[1]);
  const std::vector<TaskGroup> left = *storedGroups();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, "work");
  EXPECT_EQ(left[1].title, "Дом");
  EXPECT_EQ(TaskGroups::current(), left);
  EXPECT_FALSE(TaskList::parse("личное"));
}

TEST_F(GroupOperationsTest, RefusalsWriteNothing) {
  writeFile(
      file(),
      R"({"version":2,"tasks":[)"
      R"({"id":"a","title":"t","notes":"","list":"work","isDone":true,)"
      R"("createdAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:30:00Z"},)"
      R"({"id":"b","title":"t","notes":"","list":"solo","isDone":false,)"
      R"("createdAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:30:00Z"}],)"
      R"("groups":[{"id":"work","title":"Работа","symbol":"s"},{"id":"personal","title":"Личное","symbol":"s"}]})");
  // The raw bytes are compared after each refusal, so even a rewrite with equal content but
  // another layout would be noticed.
  const std::string before = readFile(file());
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { repo.addGroup(" \n", "s"); }, "У группы должно быть название."},
      {[&] { repo.addGroup(" работа ", "s"); }, "Группа «работа» уже есть."},
      {[&] { repo.updateGroup("работ", "x", std::nullopt); },
       "Группа «работ» не найдена. Есть: Работа (work), Личное (personal)."},
      {[&] { repo.deleteGroup(" нет "); }, "Группа « нет » не найдена. Есть: Работа (work), Личное (personal)."},
      {[&] { repo.updateGroup("personal", "\t", "x"); }, "Название не может быть пустым."},
      {[&] { repo.deleteGroup("work"); },
       "В группе «Работа» есть задачи (1). Сначала перенесите или удалите их."},  // a done task counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Puts a foreign group in the registry before each call. If "work" comes first afterwards, the
    // call itself has loaded the groups from the file.
    TaskGroups::setCurrent({{"other", "Другое", ""}});
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const MurvelError& e) {
      EXPECT_EQ(e.kind(), MurvelError::Kind::invalid);
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(readFile(file()), before);
    // The blank title of a new group is left out, since that refusal need not read the file first.
    // The blank title in a rename is not: there the registry must already hold the groups of the
    // file.
    if (c.message != "У группы должно быть название.") {
      EXPECT_EQ(TaskGroups::current().at(0).id, "work") << "the registry holds the groups the cycle read";
    }
  }
}

TEST_F(GroupOperationsTest, TheLastGroupStays) {
  const TaskItem solo = repo.add("Отчёт", "", TaskList::work, std::nullopt, false);
  repo.deleteGroup("personal");
  // Turns the outcome into text, so a deletion that wrongly succeeds shows up as "deleted" in the
  // comparison.
  const auto message = [&](std::string_view reference) {
    try {
      repo.deleteGroup(reference);
    } catch (const MurvelError& e) {
      return std::string(e.what());
    }
    return std::string("deleted");
  };
  // Both reasons to refuse apply here, the task and being the last group, and the task is named
  // first. Only when it is gone does the other message appear.
  EXPECT_EQ(message("work"), "В группе «Работа» есть задачи (1). Сначала перенесите или удалите их.");
  repo.deleteTask(solo.id);
  EXPECT_EQ(message("work"), "Последнюю группу удалить нельзя.");
  // The two refusals left the file with the one group that remained after "personal" was deleted.
  EXPECT_EQ(storedGroups(), (std::vector{TaskGroups::defaults()[0]}));
}

}  // namespace
}  // namespace murvel
