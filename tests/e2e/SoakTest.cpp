// The task file in a long race: murvel_mcp (adding tasks through its add_task tool) and a program
// that writes the file the way the companion application does each make their changes through the
// lock, while a third party kills one or the other with SIGKILL at random moments and a reader
// that takes no lock keeps reading the file. At the end every acknowledged change is in the file,
// every read of the file decoded, nothing was applied twice, and no recovery ever moved the file
// aside.
//
// By default each side makes 100 acknowledged changes; MURVEL_SOAK=1 makes it 1,000 each.
#include "core/model/TaskFileCodec.h"
#include "core/store/Files.h"
#include "core/text/JsonLenient.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace murvel::testing {
namespace {

int changesPerSide() {
  const char* soak = std::getenv("MURVEL_SOAK");
  return soak != nullptr && std::string(soak) == "1" ? 1000 : 100;
}

// The companion rests this long between its changes, so that its changes and the server's take
// about as long and interleave from start to end.
constexpr int kCompanionPauseMs = 15;

// The processes the killer may hit. A side publishes its process while it runs and withdraws it
// under the same lock before reaping it, so a kill never reaches a recycled process id. A process
// is fair game once it has made one change, so that every side gets somewhere however often it
// is hit; when it dies after that is up to chance.
class Victims {
 public:
  void publish(int side, pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_[side] = pid;
    progressed_[side] = false;
  }
  void withdraw(int side) { publish(side, -1); }
  void progressed(int side) {
    std::lock_guard lock(mutex_);
    progressed_[side] = true;
  }
  // Kills the process of a side that is fair game (`pick` chooses when both are); the side hit,
  // or -1.
  int killOne(int pick) {
    std::lock_guard lock(mutex_);
    const auto fair = [&](int side) { return pids_[side] > 0 && progressed_[side]; };
    const int side = fair(pick) ? pick : 1 - pick;
    return fair(side) && ::kill(pids_[side], SIGKILL) == 0 ? side : -1;
  }

 private:
  std::mutex mutex_;
  pid_t pids_[2] = {-1, -1};
  bool progressed_[2] = {false, false};
};

constexpr int kServer = 0, kCompanion = 1;

struct Side {
  std::set<std::string> acknowledged;
  std::set<std::string> attempted;  // acknowledged, or sent when the writer died: may or may not be in
  int starts = 0;
  std::vector<std::string> failures;  // replies from a live writer that were not acknowledgements

  // Goes on until `count` changes are acknowledged; gives up at the first failure, or when kills
  // keep a side from getting anywhere.
  bool goesOn(int count) const {
    return static_cast<int>(acknowledged.size()) < count && failures.empty() &&
           static_cast<int>(attempted.size()) < 10 * count;
  }
};

std::string addTaskCall(int id, const std::string& title) {
  return json::compact(json::object{
      {"jsonrpc", "2.0"},
      {"id", id},
      {"method", "tools/call"},
      {"params", json::object{{"name", "add_task"}, {"arguments", json::object{{"title", title}, {"list", "work"}}}}}});
}

// A result without "isError" whose text starts with "Добавлено".
bool acknowledges(const std::string& reply) {
  const auto document = json::tryParse(reply);
  if (!document || !document->is_object()) return false;
  const json::object* result = json::optObject(document->get_object(), "result");
  if (result == nullptr || result->contains("isError")) return false;
  const json::array* content = json::optArray(*result, "content");
  if (content == nullptr || content->empty() || !content->front().is_object()) return false;
  return json::optString(content->front().get_object(), "text").value_or("").starts_with("Добавлено");
}

// The server side: add_task calls, one at a time; a new server after each kill.
Side runServer(const std::filesystem::path& dir, int count, Victims& victims) {
  Side side;
  int next = 0;
  while (side.goesOn(count)) {
    Process server({MURVEL_MCP_BINARY}, {{"MURVEL_DATA_DIR", dir.string()}, {"TZ", "UTC"}});
    ++side.starts;
    victims.publish(kServer, server.pid());
    while (side.goesOn(count)) {
      const std::string title = "S" + std::to_string(next);
      side.attempted.insert(title);
      std::optional<std::string> reply;
      try {
        server.writeLine(addTaskCall(next++, title));
        reply = server.readLine(std::chrono::seconds(60));
      } catch (const std::system_error&) {  // it died before it read the request
      }
      if (!reply) break;
      if (acknowledges(*reply)) {
        side.acknowledged.insert(title);
        victims.progressed(kServer);
      } else {
        side.failures.push_back(*reply);
      }
    }
    victims.withdraw(kServer);
    server.kill(SIGKILL);
    server.wait();
  }
  return side;
}

// The companion side: the helper writes as the companion application does; it says "added TITLE"
// once a change is written and the lock released. A new helper after each kill.
Side runCompanion(const std::filesystem::path& dir, int count, Victims& victims) {
  Side side;
  int next = 0;
  while (side.goesOn(count)) {
    const int left = count - static_cast<int>(side.acknowledged.size());
    Process companion({MURVEL_TEST_HELPER_BINARY, "companion-add", dir.string(), std::to_string(next),
                       std::to_string(left), "C", std::to_string(kCompanionPauseMs)});
    ++side.starts;
    victims.publish(kCompanion, companion.pid());
    while (const auto line = companion.readLine(std::chrono::seconds(60))) {
      if (!line->starts_with("added ")) {
        side.failures.push_back(*line);
        continue;
      }
      side.acknowledged.insert(line->substr(6));
      side.attempted.insert(line->substr(6));
      victims.progressed(kCompanion);
      ++next;
    }
    victims.withdraw(kCompanion);
    companion.kill(SIGKILL);
    const int status = companion.wait();
    if (status != 0 && status != 128 + SIGKILL) side.failures.push_back("helper ended with " + std::to_string(status));
    // It may have written the next one and died before saying so; that title stays unacknowledged.
    side.attempted.insert("C" + std::to_string(next));
    ++next;
  }
  return side;
}

TEST(SoakTest, KilledWritersLoseNoAcknowledgedChange) {
  TempDir dir;
  const int count = changesPerSide();
  const std::filesystem::path file = dir / "tasks.json";
  Victims victims;
  std::atomic<bool> done = false;

  std::atomic<int> kills[2] = {0, 0};
  std::thread killer([&] {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(10, 200), side(0, 1);
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      if (done) break;
      if (const int hit = victims.killOne(side(random)); hit >= 0) ++kills[hit];
    }
  });

  std::atomic<long> reads = 0;
  std::vector<std::string> unreadable;
  std::thread reader([&] {
    while (!done) {
      try {
        if (const auto bytes = readFileIfExists(file)) {
          decodeTaskFile(*bytes);
          ++reads;
        }
      } catch (const std::exception& e) {
        if (unreadable.size() < 5) unreadable.push_back(e.what());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  Side companion;
  std::thread companionThread([&] { companion = runCompanion(dir.path(), count, victims); });
  const Side server = runServer(dir.path(), count, victims);
  companionThread.join();
  done = true;
  killer.join();
  reader.join();

  EXPECT_EQ(static_cast<int>(server.acknowledged.size()), count);
  EXPECT_EQ(static_cast<int>(companion.acknowledged.size()), count);
  EXPECT_TRUE(server.failures.empty()) << server.failures.front();
  EXPECT_TRUE(companion.failures.empty()) << companion.failures.front();
  EXPECT_TRUE(unreadable.empty()) << unreadable.front();
  EXPECT_GT(reads.load(), 0);

  const TaskFile stored = decodeTaskFile(readFile(file));
  std::multiset<std::string> titles;
  std::set<std::string> ids;
  for (const TaskItem& task : stored.tasks) {
    titles.insert(task.title);
    ids.insert(task.id);
  }
  EXPECT_EQ(ids.size(), stored.tasks.size()) << "ids are unique";
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size()) << "no change applied twice";
  int lost = 0;
  for (const Side* side : {&server, static_cast<const Side*>(&companion)}) {
    for (const std::string& title : side->acknowledged) lost += titles.count(title) == 0;
  }
  EXPECT_EQ(lost, 0) << "acknowledged changes missing from the file";
  for (const std::string& title : titles) {
    EXPECT_TRUE(server.attempted.contains(title) || companion.attempted.contains(title)) << title << " came from nowhere";
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tasks.corrupt-")) << entry.path();
  }
  std::printf("soak: %zu + %zu acknowledged changes checked, %zu tasks in the file, %d lost; %d + %d kills "
              "(server + companion), %d + %d starts, %ld reads outside the lock, all readable\n",
              server.acknowledged.size(), companion.acknowledged.size(), stored.tasks.size(), lost, kills[kServer].load(),
              kills[kCompanion].load(), server.starts, companion.starts, reads.load());
}

}  // namespace
}  // namespace murvel::testing
