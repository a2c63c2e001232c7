// murvel_mcp killed in the middle of add_task, again and again, in a data directory that other
// programs write in too: at no moment are there two temporary files of ours in it, after the
// next write that completes there is none, and the other programs' files stay.
//
// Half the kills land the moment a write's temporary file appears, so that each leaves one
// behind; the other half at a random moment of an add_task call, from the start of the server to
// its reply. Every change of the directory is followed through inotify, so "at once" is exact,
// not sampled. By default 20 kills of each kind; MURVEL_SOAK=1 makes it 200 of each.
#include "core/model/TaskGroups.h"
#include "core/store/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <system_error>

namespace murvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

int killsOfEachKind() {
  const char* soak = std::getenv("MURVEL_SOAK");
  return soak != nullptr && std::string(soak) == "1" ? 200 : 20;
}

// Any name a temporary file of a task-file write of ours could have, and more.
bool isOurTemporary(std::string_view name) { return name.starts_with(".tasks.json.tmp-"); }

// The temporary files of ours in a directory, followed event by event.
class TemporaryWatch {
 public:
  explicit TemporaryWatch(const std::filesystem::path& dir)
      : dir_(dir), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    if (::inotify_add_watch(fd_.get(), dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0)
      throw std::system_error(errno, std::generic_category(), "inotify_add_watch");
    rescan();
  }

  // Takes in the changes until `deadline`; with `untilCreated`, stops early when a temporary
  // file appears. Whether one appeared.
  bool follow(Clock::time_point deadline, bool untilCreated) {
    bool created = false;
    for (;;) {
      created = drain() || created;
      if (created && untilCreated) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return created;
      pollfd p{fd_.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
  }
  // Takes in every change made so far.
  void catchUp() { follow(Clock::now(), false); }

  const std::set<std::string>& present() const { return present_; }
  std::size_t most() const { return most_; }

 private:
  // Reads the events waiting; whether a temporary file appeared among them.
  bool drain() {
    bool created = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) return created;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          rescan();
          continue;
        }
        if (event->len == 0 || !isOurTemporary(event->name)) continue;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          present_.insert(event->name);
          most_ = std::max(most_, present_.size());
          created = true;
        } else {
          present_.erase(event->name);
        }
      }
    }
  }

  void rescan() {
    present_.clear();
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (isOurTemporary(entry.path().filename().string())) present_.insert(entry.path().filename().string());
    }
    most_ = std::max(most_, present_.size());
  }

  std::filesystem::path dir_;
  UniqueFd fd_;
  std::set<std::string> present_;
  std::size_t most_ = 0;
};

// A task file of `count` tasks: large enough that writing it takes a while.
TaskFile largeFile(int count) {
  static constexpr std::string_view alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
  TaskFile file{.version = 2, .tasks = {}, .groups = TaskGroups::defaults()};
  const Instant created = currentInstant();
  for (int i = 0; i < count; ++i) {
    std::string id;
    for (int n = i, k = 0; k < 4; ++k, n /= static_cast<int>(alphabet.size())) id += alphabet[n % alphabet.size()];
    file.tasks.push_back(
        makeTask(id, "Задача номер " + std::to_string(i) + " с названием подлиннее", TaskList::work, created));
  }
  return file;
}

std::string addTask(int id, const std::string& title) {
  return requestLine(id, "tools/call", {{"name", "add_task"}, {"arguments", {{"title", title}, {"list", "work"}}}});
}

TEST(KilledWriterTest, LeavesAtMostOneTemporaryAndNoneAfterTheNextWrite) {
  TempDir dir;
  writeTaskFile(dir.path(), largeFile(3000));
  // The companion application's own files, and names that only look like ours.
  const std::vector<std::string> others = {".tasks.json.sb-5c2e9a01", "tasks.json.tmp-abcd1234", ".tasks.json~"};
  for (const std::string& name : others) writeFile(dir / name, "not ours");

  // How long one add_task takes from the server's start: the span of the random kills.
  Clock::duration span;
  {
    const Clock::time_point start = Clock::now();
    ToolSession session(dir.path(), false);
    ASSERT_FALSE(session.call("add_task", {{"title", "Первая"}, {"list", "work"}}).isError);
    span = Clock::now() - start;
  }

  TemporaryWatch watch(dir.path());
  std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<Clock::rep> moment(0, span.count());
  const int each = killsOfEachKind();
  int leftBehind[2] = {0, 0};  // kills that left a temporary file of their own: at creation, at random
  std::size_t mostAfterAKill = 0;
  for (int i = 0; i < 2 * each; ++i) {
    const bool atCreation = i % 2 == 0;
    Process server({MURVEL_MCP_BINARY}, toolEnvironment(dir.path(), false));
    const std::set<std::string> before = watch.present();
    const Clock::time_point start = Clock::now();
    server.writeLine(addTask(i, "Задача " + std::to_string(i)));
    if (atCreation) {
      ASSERT_TRUE(watch.follow(start + std::chrono::seconds(60), true)) << "no write began";
    } else {
      watch.follow(start + Clock::duration(moment(random)), false);
    }
    server.kill(SIGKILL);
    server.wait();
    watch.catchUp();
    const bool left = std::any_of(watch.present().begin(), watch.present().end(),
                                  [&](const std::string& name) { return !before.contains(name); });
    leftBehind[atCreation ? 0 : 1] += left ? 1 : 0;
    mostAfterAKill = std::max(mostAfterAKill, watch.present().size());
  }

  {
    ToolSession session(dir.path(), false);
    EXPECT_FALSE(session.call("add_task", {{"title", "Последняя"}, {"list", "work"}}).isError);
  }
  watch.catchUp();
  std::size_t afterTheWrite = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    afterTheWrite += isOurTemporary(entry.path().filename().string()) ? 1 : 0;
  }

  EXPECT_GT(leftBehind[0], 0) << "no kill ever left a temporary file: the test tests nothing";
  EXPECT_LE(watch.most(), 1U);
  EXPECT_LE(mostAfterAKill, 1U);
  EXPECT_EQ(afterTheWrite, 0U);
  EXPECT_TRUE(watch.present().empty());
  for (const std::string& name : others) EXPECT_EQ(readFile(dir / name), "not ours") << name;
  const TaskFile stored = readTaskFile(dir.path());
  EXPECT_EQ(stored.tasks.front().title, "Задача номер 0 с названием подлиннее");
  EXPECT_EQ(stored.tasks.back().title, "Последняя");
  std::printf(
      "killed writers: %d kills at a temporary's creation (%d left one behind), %d at random moments of "
      "%lld ms (%d left one behind); at most %zu temporaries at once, %zu after the next write\n",
      each, leftBehind[0], each,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count()), leftBehind[1],
      watch.most(), afterTheWrite);
}

}  // namespace
}  // namespace murvel::testing
