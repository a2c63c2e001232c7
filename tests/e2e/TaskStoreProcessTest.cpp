// The task file shared with another program: murvel_test_helper plays the companion application
// (or a second server) in its own process while this one uses the repository.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "core/store/TaskRepository.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <random>
#include <set>
#include <thread>

namespace murvel::testing {
namespace {

std::vector<std::string> titles(const std::vector<TaskItem>& tasks) {
  std::vector<std::string> out;
  for (const TaskItem& task : tasks) out.push_back(task.title);
  return out;
}

// Every line "added TITLE" a helper wrote, as titles.
std::vector<std::string> addedTitles(const std::string& output) {
  std::vector<std::string> out;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("added ")) out.push_back(line.substr(6));
  }
  return out;
}

class TaskStoreProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { TaskGroups::setCurrent(TaskGroups::defaults()); }
  Process helper(std::vector<std::string> args) {
    args.insert(args.begin(), MURVEL_TEST_HELPER_BINARY);
    return Process(std::move(args));
  }
  std::filesystem::path file() const { return dir.path() / "tasks.json"; }

  TempDir dir;
  TaskRepository repo{dir.path()};
};

TEST_F(TaskStoreProcessTest, ReadsAndChangesWaitForTheOtherProgramsLock) {
  repo.add("Первая", "", TaskList::work, std::nullopt, false);
  {
    // The other program holds the lock and writes only just before letting go: a read that did not
    // wait would miss its task.
    Process other = helper({"hold-lock", dir.path().string(), "0.3", "Из приложения"});
    ASSERT_EQ(other.readLine(), "locked");
    EXPECT_EQ(titles(repo.load()), (std::vector<std::string>{"Первая", "Из приложения"}));
    EXPECT_EQ(other.wait(), 0);
  }
  {
    // A change that did not wait would be overwritten by the other program's write, or overwrite it.
    Process other = helper({"hold-lock", dir.path().string(), "0.3", "Ещё из приложения"});
    ASSERT_EQ(other.readLine(), "locked");
    repo.add("Вторая", "", TaskList::work, std::nullopt, false);
    EXPECT_EQ(other.wait(), 0);
  }
  EXPECT_EQ(titles(repo.load()), (std::vector<std::string>{"Первая", "Из приложения", "Ещё из приложения", "Вторая"}));
}

TEST_F(TaskStoreProcessTest, TwoWritersAtOnceLoseNoTask) {
  constexpr int perWriter = 100;
  Process a = helper({"add-many", dir.path().string(), std::to_string(perWriter), "A"});
  Process b = helper({"add-many", dir.path().string(), std::to_string(perWriter), "B"});
  EXPECT_EQ(a.wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(b.wait(std::chrono::seconds(60)), 0);

  const std::vector<TaskItem> tasks = repo.load();
  std::set<std::string> expected, ids;
  for (int i = 0; i < perWriter; ++i) {
    expected.insert("A" + std::to_string(i));
    expected.insert("B" + std::to_string(i));
  }
  const std::vector<std::string> stored = titles(tasks);
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
  EXPECT_EQ(stored.size(), expected.size());
  for (const TaskItem& task : tasks) ids.insert(task.id);
  EXPECT_EQ(ids.size(), tasks.size()) << "ids are unique";
}

TEST_F(TaskStoreProcessTest, AWriterKilledAtAnyMomentLeavesAReadableFile) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayMs(0, 40);
  std::set<std::string> finished;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    Process writer = helper({"add-many", dir.path().string(), "100000", "K" + std::to_string(round) + "-"});
    // Once it has finished one task it is busy with the next: kill it somewhere in that cycle.
    const std::optional<std::string> first = writer.readLine();
    ASSERT_TRUE(first);
    finished.insert(addedTitles(*first).at(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    writer.kill(SIGKILL);
    writer.wait();
    for (const std::string& title : addedTitles(writer.readAllStdout())) finished.insert(title);

    if (std::filesystem::exists(file())) {
      const std::vector<std::string> stored = titles(decodeTaskFile(readFile(file())).tasks);
      const std::set<std::string> present(stored.begin(), stored.end());
      for (const std::string& title : finished) EXPECT_TRUE(present.contains(title)) << title << " was lost";
    }
  }
  repo.add("После", "", TaskList::work, std::nullopt, false);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tasks.corrupt-")) << entry.path();
  }
  EXPECT_EQ(titles(repo.load()).back(), "После");
}

TEST_F(TaskStoreProcessTest, AFailedWriteLeavesThePreviousFile) {
  for (const char* title : {"Хлеб", "Молоко", "Сыр"}) repo.add(title, "", TaskList::work, std::nullopt, false);
  const std::string before = readFile(file());
  // The writer may not create a file as large as the one it would write.
  const RunResult r =
      run({MURVEL_TEST_HELPER_BINARY, "add", dir.path().string(), "Кефир", std::to_string(before.size())});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with(": файл слишком большой\n")) << r.err;
  EXPECT_EQ(readFile(file()), before);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{".tasks.lock", "tasks.json"})) << "no temporary file is left behind";
}

}  // namespace
}  // namespace murvel::testing
