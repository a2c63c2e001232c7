// The repository on a real directory: locations, reads, the two cycles, recovery of an
// unreadable file. Operations on tasks and groups have their own test files.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "core/store/MurvelError.h"
#include "core/store/TaskRepository.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <system_error>

namespace murvel {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Sets an environment variable (nothing unsets it) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

std::set<std::string> entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::int64_t nowSeconds() {
  return std::chrono::floor<std::chrono::seconds>(currentInstant()).time_since_epoch().count();
}

const std::vector<TaskGroup> oneGroup{{"g1", "Один", "star.fill"}};

// A file as another writer might leave it: compact, an old version, members we do not know.
const std::string foreignFile =
    R"({"version":7,"extra":true,"tasks":[{"id":"k3mf","title":"Хлеб","notes":"","list":"g1","isDone":false,)"
    R"("createdAt":"2025-03-01T09:30:00+03:00","updatedAt":"2025-03-01T06:30:00Z","priority":3}],)"
    R"("groups":[{"id":"g1","title":"Один","symbol":"star.fill","color":"red"}]})";

class TaskRepositoryTest : public ::testing::Test {
 protected:
  void TearDown() override { TaskGroups::setCurrent(TaskGroups::defaults()); }
  std::filesystem::path file() const { return dir.path() / "tasks.json"; }

  TempDir dir;
  TaskRepository repo{dir.path()};
};

TEST(TaskRepository, DefaultDirectoryFollowsTheEnvironment) {
  const ScopedEnv home("HOME", "/home/anna");
  struct Case {
    std::optional<std::string> dataDir, xdgDataHome;
    std::filesystem::path expected;
  } cases[] = {
      {"~/notes/murvel", std::nullopt, "/home/anna/notes/murvel"},
      {"~", std::nullopt, "/home/anna"},
      {"/srv/murvel", "/xdg", "/srv/murvel"},
      {"rel/dir", std::nullopt, std::filesystem::current_path() / "rel/dir"},
      {"", "/xdg", "/xdg/Murvel"},
      {std::nullopt, std::nullopt, "/home/anna/.local/share/Murvel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataDir.value_or("(unset)"));
    const ScopedEnv dataDir("MURVEL_DATA_DIR", c.dataDir);
    const ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
    EXPECT_EQ(TaskRepository::defaultDirectory(), c.expected);
  }
}

TEST(TaskRepository, CreatesItsDirectoryWithParents) {
  const TempDir dir;
  const TaskRepository repo(dir / "a" / "b");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));
  EXPECT_EQ(repo.fileURL(), dir / "a" / "b" / "tasks.json");
  EXPECT_EQ(repo.lockURL(), dir / "a" / "b" / ".tasks.lock");
}

TEST_F(TaskRepositoryTest, ReadsOfAMissingFileCreateNothing) {
  TaskGroups::setCurrent(oneGroup);
  EXPECT_TRUE(repo.load().empty());
  EXPECT_EQ(TaskGroups::current(), TaskGroups::defaults());
  EXPECT_EQ(repo.loadGroups(), TaskGroups::defaults());
  EXPECT_FALSE(repo.modificationDate());
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{".tasks.lock"});
}

TEST_F(TaskRepositoryTest, ReadsRefreshTheRegistryOnlyFromAFileThatReadsWell) {
  writeFile(file(), foreignFile);
  EXPECT_EQ(repo.load().at(0).title, "Хлеб");
  EXPECT_EQ(TaskGroups::current(), oneGroup);

  writeFile(file(), R"({"version":2,"tasks":[{"id":"k3mf","title":"t","notes":"","list":"zeta","isDone":false,)"
                    R"("createdAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:30:00Z"}]})");
  EXPECT_EQ(repo.loadGroups().back(), (TaskGroup{"zeta", "zeta", "folder.fill"}));

  for (const std::string& unchanged : {std::string(), std::string("{\"version\":2,\"tasks\":[{}]}")}) {
    TaskGroups::setCurrent(oneGroup);
    writeFile(file(), unchanged);
    EXPECT_TRUE(repo.load().empty());
    EXPECT_EQ(repo.loadGroups(), oneGroup);
  }
}

// A tool call refreshes the groups and then reads again; whatever another writer did in between
// (a change, an emptied or removed file), the second read sees the file as it is then.
TEST_F(TaskRepositoryTest, TheReadAfterLoadGroupsSeesTheFileAsItIsThen) {
  const std::string other = R"({"version":2,"tasks":[{"id":"a2b3","title":"Молоко","notes":"","list":"g1",)"
                            R"("isDone":true,"createdAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:30:00Z"}],)"
                            R"("groups":[{"id":"g1","title":"Один","symbol":"star.fill"}]})";
  const auto titleAfterLoadGroups = [&](const std::string& between) {
    writeFile(file(), foreignFile);
    repo.loadGroups();
    if (between.empty()) std::filesystem::remove(file());
    else if (between != "same") writeFile(file(), between);
    const std::vector<TaskItem> tasks = repo.load();
    return tasks.empty() ? std::string("(none)") : tasks.at(0).title;
  };
  EXPECT_EQ(titleAfterLoadGroups("same"), "Хлеб");
  EXPECT_EQ(titleAfterLoadGroups(other), "Молоко");
  std::string sameSize = foreignFile;
  sameSize.replace(sameSize.find("Хлеб"), std::string("Хлеб").size(), "Хлев");
  EXPECT_EQ(titleAfterLoadGroups(sameSize), "Хлев");
  EXPECT_EQ(titleAfterLoadGroups(""), "(none)");
  EXPECT_EQ(titleAfterLoadGroups(" "), "(none)");  // unreadable now

  // A change cycle after loadGroups starts from the file as it is, not as it was.
  writeFile(file(), foreignFile);
  repo.loadGroups();
  writeFile(file(), other);
  EXPECT_EQ(repo.mutate([](std::vector<TaskItem>& tasks) { return tasks.at(0).id; }), "a2b3");
}

// Whether the repository keeps what load() read or hands it over.
class KeepingRepositoryTest : public TaskRepositoryTest,
                              public ::testing::WithParamInterface<TaskRepository::AfterLoad> {};

INSTANTIATE_TEST_SUITE_P(AfterLoad, KeepingRepositoryTest,
                         ::testing::Values(TaskRepository::AfterLoad::keep, TaskRepository::AfterLoad::handOver));

// One repository lives as long as the program and keeps what it last read or wrote (when it
// hands over what it loads, what it wrote since); whatever happens to the file from outside in
// between, what it shows and writes is what a repository made afresh would show and write.
TEST_P(KeepingRepositoryTest, WhatItKeepsBetweenCallsNeverHidesTheFile) {
  using namespace std::chrono;
  TaskRepository kept(dir.path(), [] { return Instant{milliseconds{1'740'821'400'750}}; }, GetParam());
  const auto outside = [&](std::string_view from, std::string_view to) {
    std::string bytes = readFile(file());
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    bool ours;  // a change of this repository: the file is then in its own form
  } steps[] = {
      {"add", [&] { kept.add("Хлеб", "свежий", TaskList::work, Instant{milliseconds{1'741'000'000'123}}, true); }, true},
      {"add again", [&] { kept.add("Молоко", "", TaskList::personal, std::nullopt, false); }, true},
      {"in place, same size", [&] { writeFile(file(), outside("Хлеб", "Хлев")); }, false},
      {"update", [&] { kept.update("Молоко", {.notes = "2 л"}); }, true},
      {"in place, other size", [&] { writeFile(file(), outside("свежий", "ржаной, нарезка")); }, false},
      {"complete", [&] { kept.update("Хлев", {.isDone = true}); }, true},
      {"replaced by a rename",
       [&] {
         writeFile(dir / "next", foreignFile);
         std::filesystem::rename(dir / "next", file());
       },
       false},
      {"reopen", [&] { kept.update("Хлеб", {.isDone = false}); }, true},
      {"a title that is not UTF-8", [&] { kept.mutate([](std::vector<TaskItem>& t) { t.at(0).title = "Хлеб\xff"; }); }, true},
      {"a group", [&] { kept.addGroup("Дача", "leaf.fill"); }, true},
      {"delete", [&] { kept.deleteTask("Хлеб"); }, true},
      {"emptied", [&] { writeFile(file(), ""); }, false},
      {"add to the empty file", [&] { kept.add("Сыр", "", TaskList("g1"), std::nullopt, false); }, true},
      {"a year the file cannot hold",
       [&] { kept.mutate([](std::vector<TaskItem>& t) { t.at(0).deadline = sys_days{year{12000} / 1 / 1}; }); }, false},
      {"add after it", [&] { kept.add("Чай", "", TaskList("g1"), std::nullopt, false); }, true},
      {"removed", [&] { std::filesystem::remove(file()); }, false},
      {"add to no file", [&] { kept.add("Кофе", "", TaskList::work, std::nullopt, false); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const TaskRepository fresh(dir.path());
    EXPECT_EQ(kept.load(), fresh.load());
    EXPECT_EQ(kept.loadGroups(), fresh.loadGroups());
    if (step.ours) {
      const std::string written = readFile(file());
      EXPECT_EQ(written, encodeTaskFile(decodeTaskFile(written)));
    }
  }
  const std::vector<TaskItem> last = kept.load();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].title, "Кофе");
  EXPECT_EQ(kept.load(), last);  // kept, or handed over and read again
}

// A read may go by the file's identity (inode, size, times) instead of its bytes, but a write in
// place that keeps the size and puts the modification time back still shows: at once (in the
// tick of the file clock of the last change, nothing is trusted) and later (the change time).
TEST_F(TaskRepositoryTest, AWriteInPlaceShowsWhateverItKeeps) {
  const auto changedNs = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file().c_str(), &st), 0);
    return std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  };
  const auto coarseNowNs = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  };
  for (const bool tickPassed : {false, true}) {
    SCOPED_TRACE(tickPassed ? "a tick after the last change" : "in the tick of the last change");
    repo.add("Хлеб", "", TaskList::work, std::nullopt, false);
    if (tickPassed) {
      // Not a measure of time: only until the clock that stamps files has moved on.
      while (coarseNowNs() <= changedNs()) ::usleep(1000);
    }
    EXPECT_EQ(repo.load().back().title, "Хлеб");  // the identity is taken here
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    std::string bytes = readFile(file());
    bytes.replace(bytes.rfind("Хлеб"), std::string("Хлеб").size(), "Хлев");
    writeFile(file(), bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
    EXPECT_EQ(repo.load().back().title, "Хлев");
    EXPECT_EQ(repo.loadGroups(), TaskRepository(dir.path()).loadGroups());
  }
}

TEST_F(TaskRepositoryTest, EveryChangeRewritesTheWholeFileInItsOwnForm) {
  writeFile(file(), foreignFile);
  EXPECT_EQ(repo.mutate([](std::vector<TaskItem>& tasks) { return tasks.size(); }), 1u);
  const std::string written = readFile(file());
  EXPECT_EQ(written, encodeTaskFile(TaskFile{.version = 2, .tasks = repo.load(), .groups = oneGroup}));
  EXPECT_NE(written.find("\"createdAt\" : \"2025-03-01T06:30:00Z\""), std::string::npos);
  for (const char* dropped : {"extra", "priority", "color", "\"version\" : 7"}) {
    EXPECT_EQ(written.find(dropped), std::string::npos) << dropped;
  }
  const std::optional<Instant> modified = repo.modificationDate();
  ASSERT_TRUE(modified);
  EXPECT_LT(std::chrono::abs(*modified - currentInstant()), std::chrono::minutes(1));
}

TEST_F(TaskRepositoryTest, AFailingChangeLeavesTheFileByteForByte) {
  writeFile(file(), foreignFile);
  std::set<std::string> before = entries(dir.path());
  before.insert(".tasks.lock");
  EXPECT_THROW(repo.mutate([](std::vector<TaskItem>& tasks) {
    tasks.clear();
    throw MurvelError::invalid("нет");
  }),
               MurvelError);
  EXPECT_EQ(readFile(file()), foreignFile);
  EXPECT_EQ(entries(dir.path()), before);
}

TEST_F(TaskRepositoryTest, GroupsMemberAfterEachKindOfCycle) {
  const std::string zetaTask = R"({"id":"k3mf","title":"t","notes":"","list":"zeta","isDone":false,)"
                               R"("createdAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:30:00Z"})";
  const std::vector<TaskGroup> zetaGroups{
      TaskGroups::defaults()[0], TaskGroups::defaults()[1], {"zeta", "zeta", "folder.fill"}};
  using Groups = std::vector<TaskGroup>;
  struct Case {
    const char* name;
    std::optional<std::string> contents;
    std::optional<Groups> afterTaskCycle;  // the "groups" member a task cycle writes
    Groups beforeGroupChange;              // what a group change starts from
  } cases[] = {
      {"missing", std::nullopt, std::nullopt, TaskGroups::defaults()},
      {"empty", "", std::nullopt, TaskGroups::defaults()},
      {"unreadable", "{\"version\":2,", std::nullopt, TaskGroups::defaults()},
      {"without groups", R"({"version":2,"tasks":[)" + zetaTask + "]}", zetaGroups, zetaGroups},
      {"no groups stored", R"({"version":2,"tasks":[],"groups":[]})", Groups{}, TaskGroups::defaults()},
      {"with groups", R"({"version":2,"tasks":[],"groups":[{"id":"g1","title":"Один","symbol":"star.fill"}]})",
       oneGroup, oneGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool groupCycle : {false, true}) {
      SCOPED_TRACE(groupCycle ? "group cycle" : "task cycle");
      const TempDir dir;
      if (c.contents) writeFile(dir / "tasks.json", *c.contents);
      TaskRepository repo(dir.path());
      const std::int64_t start = nowSeconds();

      std::optional<Groups> expected = c.afterTaskCycle;
      if (groupCycle) {
        const TaskGroup added = repo.addGroup("Новая", "star.fill");
        expected = c.beforeGroupChange;
        expected->push_back(added);
      } else {
        repo.mutate([](std::vector<TaskItem>&) {});
      }
      const TaskFile written = decodeTaskFile(readFile(dir / "tasks.json"));
      EXPECT_EQ(written.groups, expected);
      if (groupCycle) {
        EXPECT_EQ(TaskGroups::current(), *expected);
      }

      std::set<std::string> names = entries(dir.path());
      EXPECT_EQ(names.erase("tasks.json") + names.erase(".tasks.lock"), 2u);
      if (c.contents == "{\"version\":2,") {
        ASSERT_EQ(names.size(), 1u);
        const std::string aside = *names.begin();
        EXPECT_TRUE(aside.starts_with("tasks.corrupt-") && aside.ends_with(".json")) << aside;
        const std::int64_t seconds = std::stoll(aside.substr(14));
        EXPECT_TRUE(seconds >= start && seconds <= nowSeconds()) << aside;
        EXPECT_EQ(readFile(dir / aside), *c.contents);
      } else {
        EXPECT_TRUE(names.empty());
      }
    }
  }
}

TEST_F(TaskRepositoryTest, AnUnreadableFileIsNeverReplacedWithoutACopy) {
  const std::string broken = R"({"version":2,"tasks":[{"id":"k3mf"}]})";
  writeFile(file(), broken);
  // Earlier recoveries took every name this one could use.
  const std::int64_t now = nowSeconds();
  for (std::int64_t s = now - 1; s <= now + 5; ++s) {
    writeFile(dir / ("tasks.corrupt-" + std::to_string(s) + ".json"), "earlier");
  }
  EXPECT_THROW(repo.add("Хлеб", "", TaskList::work, std::nullopt, false), std::system_error);
  EXPECT_THROW(repo.addGroup("Новая", ""), std::system_error);
  EXPECT_EQ(readFile(file()), broken);
  for (std::int64_t s = now - 1; s <= now + 5; ++s) {
    EXPECT_EQ(readFile(dir / ("tasks.corrupt-" + std::to_string(s) + ".json")), "earlier");
  }
}

TEST_F(TaskRepositoryTest, WorksUnlockedWhenTheLockFileCannotBeOpened) {
  std::filesystem::create_directory(repo.lockURL());
  repo.add("Хлеб", "", TaskList::work, std::nullopt, false);
  EXPECT_EQ(repo.load().size(), 1u);
}

// A file that is there but cannot be read is not a list without tasks: the reads say why, as the
// changes do. A file that does not decode still reads as no tasks (the next change moves it aside).
TEST_F(TaskRepositoryTest, AFileThatCannotBeReadIsAnErrorNotAnEmptyList) {
  const auto expectReadFails = [](const TaskRepository& repo, const std::string& reason) {
    try {
      const std::vector<TaskItem> tasks = repo.load();
      ADD_FAILURE() << tasks.size() << " tasks read";
    } catch (const std::system_error& e) {
      EXPECT_TRUE(std::string_view(e.what()).ends_with(": " + reason)) << e.what();
    }
  };
  {
    SCOPED_TRACE("a file in place of the data directory");
    writeFile(dir / "data", "not a folder");
    expectReadFails(TaskRepository(dir / "data"), "в пути файл вместо папки");
  }
  {
    SCOPED_TRACE("a folder in place of the task file");
    std::filesystem::create_directory(file());
    expectReadFails(repo, "это папка, а не файл");
    std::filesystem::remove(file());
  }
  {
    SCOPED_TRACE("a link to itself");
    std::filesystem::create_symlink("tasks.json", file());
    expectReadFails(repo, std::strerror(ELOOP));
    std::filesystem::remove(file());
  }
  if (::geteuid() != 0) {  // permissions do not bind root
    SCOPED_TRACE("no permission");
    writeFile(file(), foreignFile);
    std::filesystem::permissions(file(), std::filesystem::perms::none);
    expectReadFails(repo, "нет прав доступа");
    std::filesystem::remove(file());
  }
  EXPECT_TRUE(repo.load().empty()) << "a missing file holds no tasks";
  writeFile(file(), "{\"version\":2,");
  EXPECT_TRUE(repo.load().empty()) << "a file that does not decode holds no tasks";
}

// A new data folder and the files made in it are the owner's alone whatever the umask; whoever
// set the task file's mode keeps it through every change.
TEST_F(TaskRepositoryTest, NewFilesAreTheOwnersAloneAndChangesKeepTheModeOfTheFile) {
  const auto modeOf = [&](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  const std::filesystem::path data = dir / "home" / "data";
  const mode_t oldMask = ::umask(0);
  TaskRepository fresh(data / "");  // a trailing separator names the same folder
  fresh.add("Хлеб", "", TaskList::work, std::nullopt, false);
  ::umask(oldMask);
  const std::pair<std::filesystem::path, mode_t> made[] = {
      {data, 0700},
      {data / "tasks.json", 0600},
      {data / ".tasks.lock", 0600},
  };
  for (const auto& [path, mode] : made) EXPECT_EQ(modeOf(path), mode) << path;

  repo.add("Хлеб", "", TaskList::work, std::nullopt, false);
  for (const mode_t mode : {0644, 0640, 0600, 0664, 0444}) {
    SCOPED_TRACE(mode);
    ::chmod(file().c_str(), mode);
    repo.add("Молоко", "", TaskList::work, std::nullopt, false);
    EXPECT_EQ(modeOf(file()), mode) << "after a task change";
    repo.addGroup("Дача " + std::to_string(mode), "");
    EXPECT_EQ(modeOf(file()), mode) << "after a group change";
  }
}

// A writer killed mid-write leaves its temporary file; the next change under the lock removes
// every one of them and nothing else, whatever merely looks like one.
TEST_F(TaskRepositoryTest, AChangeRemovesTheTemporariesOfKilledWriters) {
  const std::vector<std::string> leftovers = {".tasks.json.tmp-abcd1234", ".tasks.json.tmp-zz00zz00"};
  const std::vector<std::string> others = {
      ".tasks.json.tmp-ABCD1234",   ".tasks.json.tmp-abcd123", ".tasks.json.tmp-abcd12345", "tasks.json.tmp-abcd1234",
      ".tasks.json.tmp-abcd1234~", ".tasks.json.tmp_abcd1234", ".tasks.json.sb-2f1c9a0e",  ".notes.json.tmp-abcd1234",
      "tasks.corrupt-1700000000.json"};
  for (const std::string& name : leftovers) writeFile(dir / name, "left by a killed writer");
  for (const std::string& name : others) writeFile(dir / name, "not ours");
  std::filesystem::create_directory(dir / ".tasks.json.tmp-0folder0");
  std::set<std::string> expected(others.begin(), others.end());
  expected.insert({".tasks.json.tmp-0folder0", "tasks.json", ".tasks.lock"});

  repo.add("Хлеб", "", TaskList::work, std::nullopt, false);
  EXPECT_EQ(entries(dir.path()), expected);
  for (const std::string& name : others) EXPECT_EQ(readFile(dir / name), "not ours") << name;

  // Without the lock another writer may be at work with its temporary file: nothing is removed.
  const TempDir unlocked;
  std::filesystem::create_directory(unlocked / ".tasks.lock");
  writeFile(unlocked / leftovers[0], "maybe someone's write");
  TaskRepository(unlocked.path()).add("Хлеб", "", TaskList::work, std::nullopt, false);
  EXPECT_EQ(readFile(unlocked / leftovers[0]), "maybe someone's write");
}

}  // namespace
}  // namespace murvel
