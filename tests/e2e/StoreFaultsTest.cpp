// The real server when the file system fails it: a full disk, a file-size limit, a read-only data
// directory, a data directory that is a file, recovery names that are all taken, a lock file that
// cannot be opened and a directory or a FIFO where the task file should be. A change that cannot
// be made is a tool error that names the system's reason (in Russian where it is a common one),
// the task file stays byte for byte as it was, nothing is left behind, and the server goes on
// serving. A read that fails says so in the same way instead of showing no tasks.
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "support/ToolSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>

namespace murvel::testing {
namespace {

std::set<std::string> entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One change of each kind: a new task, a change of a task, a group change.
struct Change {
  std::string tool;
  boost::json::object arguments;
};
const Change kChanges[] = {
    {"add_task", {{"title", "Кефир"}, {"list", "work"}}},
    {"complete_task", {{"task", "Хлеб"}}},
    {"add_group", {{"title", "Дача"}}},
};

class StoreFaultsTest : public ::testing::Test {
 protected:
  // Three tasks in `data`, added through the server.
  void addThreeTasks(ToolSession& session) {
    for (const char* title : {"Хлеб", "Молоко", "Сыр"}) {
      const ToolResult r = session.call("add_task", {{"title", title}, {"list", "work"}});
      ASSERT_FALSE(r.isError) << r.text;
    }
  }

  // Every change fails with `reason` and leaves the directory as it was.
  void expectEveryChangeRefused(ToolSession& session, const std::filesystem::path& data, const std::string& reason) {
    const std::set<std::string> names = entries(data);
    const std::string before = readFile(data / "tasks.json");
    for (const Change& change : kChanges) {
      SCOPED_TRACE(change.tool);
      const ToolResult r = session.call(change.tool, change.arguments);
      EXPECT_TRUE(r.isError) << r.text;
      EXPECT_TRUE(r.text.ends_with(": " + reason)) << r.text;
      EXPECT_EQ(readFile(data / "tasks.json"), before);
      EXPECT_EQ(entries(data), names) << "nothing is left behind";
    }
  }

  // A task added on a data directory whose task file cannot be read: the addition succeeds in a
  // new file and the old one is the only other entry, under a recovery name, which is returned.
  std::string addTaskExpectingMoveAside() {
    ToolSession session(data, false);
    const ToolResult r = session.call("add_task", {{"title", "Кефир"}, {"list", "work"}});
    EXPECT_FALSE(r.isError) << r.text;
    EXPECT_EQ(readTaskFile(data).tasks.size(), 1U);
    std::set<std::string> names = entries(data);
    EXPECT_EQ(names.erase("tasks.json") + names.erase(".tasks.lock"), 2U);
    if (names.size() != 1) {
      ADD_FAILURE() << names.size() << " other entries";
      return "";
    }
    EXPECT_TRUE(names.begin()->starts_with("tasks.corrupt-")) << *names.begin();
    return *names.begin();
  }

  TempDir dir;
  std::filesystem::path data = dir / "data";
};

TEST_F(StoreFaultsTest, AFullDisk) {
  std::filesystem::create_directory(data);
  std::string why;
  const auto disk = TmpfsMount::tryMount(data, 256 * 1024, why);
  if (!disk) GTEST_SKIP() << why << "; a write that fails part-way is also tested with RLIMIT_FSIZE";
  ToolSession session(data, false);
  addThreeTasks(session);

  disk->fill();
  expectEveryChangeRefused(session, data, "нет места на диске");
  disk->unfill();
  const ToolResult r = session.call("add_task", {{"title", "Кефир"}, {"list", "work"}});
  EXPECT_FALSE(r.isError) << r.text;
  EXPECT_EQ(readTaskFile(data).tasks.size(), 4U);
}

TEST_F(StoreFaultsTest, AReadOnlyDataDirectory) {
  std::filesystem::create_directory(data);
  // Permissions do not bind root: there the directory becomes a file system mounted read-only.
  std::unique_ptr<TmpfsMount> disk;
  if (::geteuid() == 0) {
    std::string why;
    disk = TmpfsMount::tryMount(data, 1024 * 1024, why);
    if (!disk) GTEST_SKIP() << "running as root, where permissions do not bite, and " << why;
  }
  const auto setReadOnly = [&](bool readOnly) {
    if (disk) {
      disk->setReadOnly(readOnly);
    } else {
      std::filesystem::permissions(data, readOnly ? std::filesystem::perms(0555) : std::filesystem::perms(0755));
    }
  };
  const std::string reason = disk ? "файловая система доступна только для чтения" : "нет прав доступа";
  ToolSession session(data, false);
  addThreeTasks(session);

  setReadOnly(true);
  expectEveryChangeRefused(session, data, reason);
  // An unreadable file cannot be moved aside either: the change stops before anything else.
  setReadOnly(false);
  writeFile(data / "tasks.json", "{\"version\":2,\"tasks\":[");
  setReadOnly(true);
  expectEveryChangeRefused(session, data, reason);

  setReadOnly(false);
  const ToolResult r = session.call("add_task", {{"title", "Кефир"}, {"list", "work"}});
  EXPECT_FALSE(r.isError) << r.text;
  EXPECT_EQ(readTaskFile(data).tasks.size(), 1U);  // a fresh file, the unreadable one moved aside
}

TEST_F(StoreFaultsTest, ADataDirectoryThatIsAFile) {
  writeFile(data, "not a directory");
  ToolSession session(data, false);
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.tool);
    const ToolResult r = session.call(change.tool, change.arguments);
    EXPECT_TRUE(r.isError) << r.text;
    EXPECT_TRUE(r.text.ends_with(": в пути файл вместо папки")) << r.text;
  }
  EXPECT_EQ(readFile(data), "not a directory");
}

// Every read tool, on a data directory whose task file cannot be read, answers with the reason
// rather than with a list that looks empty; a missing file is still a list without tasks.
TEST_F(StoreFaultsTest, AReadThatFailsIsReportedNotShownAsNoTasks) {
  const std::vector<Change> reads = {
      {"list_tasks", {{"status", "all"}}},
      {"murvel_overview", {}},
      {"due_tasks", {{"days", 30}}},
      {"list_groups", {}},
      {"export_tasks", {}},
      {"export_tasks", {{"format", "json"}}},
  };
  const std::string file = (data / "tasks.json").string();
  struct Fault {
    const char* name;
    std::function<void()> make;
    std::string message;
  } faults[] = {
      {"a file in place of the data directory", [&] { writeFile(data, "not a directory"); },
       "cannot open " + file + ": в пути файл вместо папки"},
      {"a folder in place of the task file", [&] { std::filesystem::create_directories(data / "tasks.json"); },
       "cannot read " + file + ": это папка, а не файл"},
      {"a task file that links to itself",
       [&] {
         std::filesystem::create_directories(data);
         std::filesystem::create_symlink("tasks.json", data / "tasks.json");
       },
       "cannot open " + file + ": " + std::strerror(ELOOP)},
  };
  std::vector<Fault> all(std::begin(faults), std::end(faults));
  if (::geteuid() != 0) {  // permissions do not bind root
    all.push_back({"a task file nobody may read",
                   [&] {
                     std::filesystem::create_directories(data);
                     writeFile(data / "tasks.json", "{\"version\":2,\"tasks\":[]}");
                     std::filesystem::permissions(data / "tasks.json", std::filesystem::perms::none);
                   },
                   "cannot open " + file + ": нет прав доступа"});
  }
  for (const Fault& fault : all) {
    SCOPED_TRACE(fault.name);
    std::filesystem::remove_all(data);
    fault.make();
    ToolSession session(data, false);
    for (const Change& read : reads) {
      SCOPED_TRACE(read.tool);
      EXPECT_EQ(session.call(read.tool, read.arguments), failed(fault.message));
    }
  }

  std::filesystem::remove_all(data);
  ToolSession session(data, false);
  for (const Change& read : reads) {
    SCOPED_TRACE(read.tool);
    EXPECT_FALSE(session.call(read.tool, read.arguments).isError) << "a missing file holds no tasks";
  }
}

TEST_F(StoreFaultsTest, RecoveryNamesAllTaken) {
  ToolSession session(data, false);
  addThreeTasks(session);
  const std::string broken = readFile(data / "tasks.json").substr(0, 40);
  writeFile(data / "tasks.json", broken);
  // Earlier recoveries took every name this one could use, one of them as a folder.
  const std::int64_t now = nowSeconds();
  for (std::int64_t s = now - 1; s <= now + 30; ++s) {
    const auto name = data / ("tasks.corrupt-" + std::to_string(s) + ".json");
    if (s == now) {
      std::filesystem::create_directory(name);
    } else {
      writeFile(name, "earlier " + std::to_string(s));
    }
  }
  expectEveryChangeRefused(session, data, "файл уже существует");
  for (std::int64_t s = now - 1; s <= now + 30; ++s) {
    const auto name = data / ("tasks.corrupt-" + std::to_string(s) + ".json");
    if (s != now) {
      EXPECT_EQ(readFile(name), "earlier " + std::to_string(s));
    }
  }
}

TEST_F(StoreFaultsTest, ALockFileThatCannotBeOpenedLeavesTheWorkUnlocked) {
  std::filesystem::create_directories(data / ".tasks.lock");
  ToolSession session(data, false);
  addThreeTasks(session);
  const ToolResult r = session.call("complete_task", {{"task", "Хлеб"}});
  EXPECT_FALSE(r.isError) << r.text;
  const TaskFile file = readTaskFile(data);
  ASSERT_EQ(file.tasks.size(), 3U);
  EXPECT_TRUE(file.tasks[0].isDone);
  EXPECT_TRUE(std::filesystem::is_directory(data / ".tasks.lock"));
}

TEST_F(StoreFaultsTest, ADirectoryInPlaceOfTheTaskFileIsMovedAsideWhole) {
  std::filesystem::create_directories(data / "tasks.json");
  writeFile(data / "tasks.json" / "inside.txt", "kept");
  const std::string aside = addTaskExpectingMoveAside();
  EXPECT_EQ(readFile(data / aside / "inside.txt"), "kept");
}

TEST_F(StoreFaultsTest, AFileSizeLimitIsAWriteErrorNotTheEndOfTheServer) {
  const std::filesystem::path prlimit = "/usr/bin/prlimit";
  if (!std::filesystem::exists(prlimit)) GTEST_SKIP() << "no " << prlimit;
  {
    ToolSession session(data, false);
    addThreeTasks(session);
  }
  // Room for the file as it is, not for one more task.
  const auto limit = std::filesystem::file_size(data / "tasks.json") + 16;
  ToolSession session(data, false, {prlimit.string(), "--fsize=" + std::to_string(limit), "--"});
  expectEveryChangeRefused(session, data, "файл слишком большой");
  EXPECT_FALSE(session.call("list_tasks", {{"status", "all"}}).isError) << "the server is still there";
}

TEST_F(StoreFaultsTest, AFifoInPlaceOfTheTaskFileDoesNotStopTheServer) {
  std::filesystem::create_directory(data);
  ASSERT_EQ(::mkfifo((data / "tasks.json").c_str(), 0644), 0) << std::strerror(errno);
  // Nobody ever writes into the FIFO: the server reads it as unreadable and moves it aside.
  addTaskExpectingMoveAside();
}

}  // namespace
}  // namespace murvel::testing
