// The service benchmark: murvel_server as a separate process on a temporary folder, measured from
// this process over loopback, every figure beside the two floors of the same run (an empty
// keep-alive request to the same server, and one SQLite commit with synchronous=FULL).
//
//   murvel_service_bench [--quick] [--writes] [--samples N]
//     --quick      small counts, for the smoke run of CI
//     --writes     the floors and the write figures only (a quick look while working on writes)
//     --samples N  timed requests per write figure and floor (default 300)
#include "Load.h"
#include "ServiceHarness.h"
#include "driver/Stats.h"
#include "support/TempDir.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace murvel::testing;
using namespace murvel::bench;
namespace json = boost::json;

struct Row {
  std::string name;
  murvel::bench::Summary ms;
};

/// Times `count` calls of `step` (milliseconds each).
template <class Step>
murvel::bench::Summary timeSteps(int count, Step step) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    step(i);
    samples.push_back(msSince(start));
  }
  return murvel::bench::summarize(std::move(samples));
}

/// One commit of a small row in WAL mode with synchronous=FULL, on the same disk as the service.
/// On a new log each commit also lengthens the file, which costs the sync a second write (the
/// file's size); a service that has run a while writes into a log already that long, so the
/// floor is also taken after the log has been checkpointed and begun again (`logInUse`).
murvel::bench::Summary commitFloor(const std::filesystem::path& file, int count, bool logInUse) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owner(db, sqlite3_close);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(v TEXT)", nullptr, nullptr, nullptr);
  const auto commit = [db](int) {
    sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO t VALUES('x'); COMMIT", nullptr, nullptr, nullptr);
  };
  // The automatic checkpoint comes at 1,000 pages of log; a commit writes one or two.
  if (logInUse)
    for (int i = 0; i < 1200; ++i) commit(i);
  return timeSteps(count, commit);
}

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string createBody(const std::string& friendId, int i) {
  return json::serialize(json::object{{"assignee", friendId},
                                      {"title", "Задача " + std::to_string(i)},
                                      {"notes", "Описание задачи для измерения"},
                                      {"deadline", "2030-06-01"},
                                      {"deadline_has_time", false}});
}

void printTable(const std::vector<Row>& rows, bool quick) {
  std::printf("== service benchmark%s\n", quick ? " (quick)" : "");
  std::printf("%-48s %10s %10s %8s\n", "figure", "median ms", "p95 ms", "count");
  for (const auto& row : rows)
    std::printf("%-48s %10.3f %10.3f %8zu\n", row.name.c_str(), row.ms.median, row.ms.p95, row.ms.count);
}

void printTarget(const char* what, double value, double limit) {
  std::printf("%-60s %9.3f <= %9.3f  %s\n", what, value, limit, value <= limit ? "PASS" : "MISS");
}

double medianOf(const std::vector<Row>& rows, const std::string& name) {
  for (const auto& row : rows)
    if (row.name == name) return row.ms.median;
  return -1.0;
}

/// The targets of the write figures: each within 1.5 times the sum of the two floors; beside
/// them, the same with the commit on a log in use, which is what the service's commits are.
void printWriteTargets(const std::vector<Row>& rows, double floor, double floorLogInUse) {
  printTarget("POST /tasks <= 1.5 x (request floor + commit floor)", medianOf(rows, "POST /tasks"), 1.5 * floor);
  printTarget("action <= 1.5 x (request floor + commit floor)", medianOf(rows, "action (done / reopen)"), 1.5 * floor);
  printTarget("  the same, commit floor on a log in use: POST /tasks", medianOf(rows, "POST /tasks"), 1.5 * floorLogInUse);
  printTarget("  the same, commit floor on a log in use: action", medianOf(rows, "action (done / reopen)"),
              1.5 * floorLogInUse);
}

constexpr const char* usage =
    "usage: murvel_service_bench [--quick] [--writes] [--samples N]\n"
    "  --quick      small counts, for the smoke run of CI\n"
    "  --writes     the floors and the write figures only\n"
    "  --samples N  timed requests per write figure and floor (default 300)\n";

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, writesOnly = false;
  int samples = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--writes") {
      writesOnly = true;
    } else if (arg == "--samples" && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
      if (samples < 2) {
        std::fprintf(stderr, "murvel_service_bench: --samples takes a number of at least 2\n%s", usage);
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "murvel_service_bench: unknown argument %s\n%s", arg.c_str(), usage);
      return 2;
    }
  }
  raiseDescriptorLimit();

  TempDir dir;
  const auto data = dir / "service";
  const std::string invite = makeInviteCode(data);
  // The stream figures open thousands of streams for one user from one address, far past the
  // default caps.
  ServerProcess server(data, /*quiet=*/true,
                       {"--streams-per-user", "100000", "--connections-per-address", "100000"});
  const int port = server.port();
  const pid_t pid = server.process().pid();
  const SharedPair pair = makeSharedPair(
      [port](const std::string& method, const std::string& target, const std::string& body, const std::string& token) {
        return call(port, method, "/api" + target, body, token);
      },
      invite);

  const int n = samples > 0 ? samples : quick ? 20 : 300;
  std::vector<Row> rows;
  // Keep-alive connections of the two users; one that the server closed while it sat idle
  // longer than the head timeout is opened again.
  std::unique_ptr<RawConnection> anna, boris;
  const auto on = [&](std::unique_ptr<RawConnection>& connection, const std::string& token, const std::string& method,
                      const std::string& target, const std::string& body) {
    for (int attempt = 0;; ++attempt) {
      if (!connection) connection = std::make_unique<RawConnection>(port);
      connection->send(httpRequest(method, target, body, token));
      auto reply = connection->readReply();
      if (reply.status != 0 || attempt > 0) return reply;
      connection.reset();
    }
  };
  const auto onAnna = [&](const std::string& method, const std::string& target, const std::string& body = "") {
    return on(anna, pair.annaToken, method, target, body);
  };
  const auto onBoris = [&](const std::string& method, const std::string& target, const std::string& body = "") {
    return on(boris, pair.borisToken, method, target, body);
  };

  const auto requestFloor = timeSteps(n, [&](int) { onAnna("GET", "/"); });
  const auto sqliteFloor = commitFloor(dir / "floor.db", n, /*logInUse=*/false);
  const auto sqliteFloorInUse = commitFloor(dir / "floor-in-use.db", n, /*logInUse=*/true);
  rows.push_back({"floor: empty keep-alive request", requestFloor});
  rows.push_back({"floor: SQLite commit (WAL, synchronous=FULL)", sqliteFloor});
  rows.push_back({"floor: the same commit on a log in use", sqliteFloorInUse});

  rows.push_back({"POST /tasks", timeSteps(n, [&](int i) { onAnna("POST", "/api/tasks", createBody(pair.borisFriendId, i)); })});
  // An action that can run again and again: done by the assignee, reopen by the creator.
  onBoris("POST", "/api/tasks/" + pair.taskId + "/accept", R"({"comment":""})");
  std::vector<double> actions;
  for (int i = 0; i < n / 2; ++i) {
    auto start = Clock::now();
    onBoris("POST", "/api/tasks/" + pair.taskId + "/done", R"({"comment":"готово"})");
    actions.push_back(msSince(start));
    start = Clock::now();
    onAnna("POST", "/api/tasks/" + pair.taskId + "/reopen", R"({"comment":""})");
    actions.push_back(msSince(start));
  }
  rows.push_back({"action (done / reopen)", murvel::bench::summarize(actions)});
  // The same actions on fresh tasks, each with a history of a few items: beside the row above
  // (whose task gathers hundreds), it shows whether an action's cost grows with the history.
  std::vector<double> shortActions;
  for (int i = 0; i < n / 2; ++i) {
    const auto id =
        std::string(onAnna("POST", "/api/tasks", createBody(pair.borisFriendId, i)).json().at("id").as_string());
    onBoris("POST", "/api/tasks/" + id + "/accept", R"({"comment":""})");
    auto start = Clock::now();
    onBoris("POST", "/api/tasks/" + id + "/done", R"({"comment":"готово"})");
    shortActions.push_back(msSince(start));
    start = Clock::now();
    onAnna("POST", "/api/tasks/" + id + "/reopen", R"({"comment":""})");
    shortActions.push_back(msSince(start));
  }
  rows.push_back({"action (done / reopen), short history", murvel::bench::summarize(shortActions)});
  const double floor = requestFloor.median + sqliteFloor.median;
  const double floorLogInUse = requestFloor.median + sqliteFloorInUse.median;
  if (writesOnly) {
    printTable(rows, quick);
    std::printf("== targets (medians)\n");
    printWriteTargets(rows, floor, floorLogInUse);
    server.stop(SIGTERM);
    return 0;
  }

  // A signed-in person's sync, quiet and while 8 clients guess passwords from many addresses:
  // the guesses must not hold it up. Each address stays under the per-address limit (19 of 20
  // failures), so every guess costs the server a full password check. Both figures are taken at
  // the same pace, a sync every 10 ms (so that the guesses have the time to pile up between
  // them): a sync after a pause finds idle threads and cold caches, which back-to-back syncs do
  // not, and the two figures must differ by the guesses alone. Bounded in time too, for a server
  // that makes each sync wait behind the guesses.
  const int syncs = quick ? 50 : 300;
  const auto pacedSyncs = [&](std::chrono::seconds limit) {
    std::vector<double> samples;
    const auto deadline = Clock::now() + limit;
    for (int i = 0; i < syncs && Clock::now() < deadline; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto start = Clock::now();
      onBoris("GET", "/api/sync?after=999999999");
      samples.push_back(msSince(start));
    }
    return murvel::bench::summarize(std::move(samples));
  };
  // What Boris's own sign-in costs: it queues behind the guesses, so it is slower in the flood,
  // but it must still get through.
  long signInsRefused = 0;
  const auto signIns = [&] {
    return timeSteps(quick ? 2 : 5, [&](int) {
      if (call(port, "POST", "/api/login", R"({"username":"boris","password":"boris-password-1","device":"bench"})")
              .status != 200)
        ++signInsRefused;
    });
  };
  const auto backToBackSync = timeSteps(syncs, [&](int) { onBoris("GET", "/api/sync?after=999999999"); });
  const auto quietSync = pacedSyncs(std::chrono::seconds(quick ? 4 : 30));
  const auto quietSignIn = signIns();
  murvel::bench::Summary floodSync, floodSignIn;
  long guesses = 0, guessesRefused = 0;
  {
    PasswordGuessers guessers(port, 8, 253 * 19);
    guessers.awaitAnswered(1, std::chrono::seconds(30));  // the checks are under way
    floodSync = pacedSyncs(std::chrono::seconds(quick ? 4 : 30));
    floodSignIn = signIns();
    guesses = guessers.answered();
    guessesRefused = guessers.refused();
  }
  // The guesses still queued on the server are checked after their clients have gone: the
  // figures after these wait until one more guess, queued behind them, has its answer.
  call(port, "POST", "/api/login", R"({"username":"guess-last","password":"not the password"})");
  rows.push_back({"sync (quiet, back to back)", backToBackSync});
  rows.push_back({"sync (quiet, one every 10 ms)", quietSync});
  rows.push_back({"sync while 8 clients guess passwords", floodSync});
  rows.push_back({"sign-in (quiet)", quietSignIn});
  rows.push_back({"sign-in while 8 clients guess passwords", floodSignIn});

  // Idle streams on a server that has not yet held large replies in memory: what they cost,
  // and whether sync still answers while they are open.
  const int idleCount = quick ? 200 : 10000;
  const long rssBefore = server.process().residentKiB();
  auto idle = openStreams(port, pair.borisToken, idleCount);
  const long rssIdle = server.process().residentKiB();
  rows.push_back({"sync with " + std::to_string(idleCount) + " idle streams open",
                  timeSteps(quick ? 5 : 30, [&](int) { onBoris("GET", "/api/sync?after=999999999"); })});
  idle.clear();

  // Sync of many shared tasks: seeded over several connections at once.
  const std::vector<int> sizes = quick ? std::vector<int>{100} : std::vector<int>{1000, 10000};
  int existing = n + 1 + n / 2;
  for (const int size : sizes) {
    std::atomic<int> next{existing};
    std::vector<std::thread> seeders;
    for (int t = 0; t < 8; ++t) {
      seeders.emplace_back([&] {
        RawConnection c(port);
        for (int i; (i = next++) < size;) {
          c.send(httpRequest("POST", "/api/tasks", createBody(pair.borisFriendId, i), pair.annaToken));
          c.readReply();
        }
      });
    }
    for (auto& t : seeders) t.join();
    existing = std::max(existing, size);
    rows.push_back({"sync of " + std::to_string(size) + " shared tasks",
                    timeSteps(quick ? 5 : 30, [&](int) { onBoris("GET", "/api/sync?after=0"); })});
  }
  // What the server keeps once the large replies are gone.
  const long rssAfterSync = server.process().residentKiB();

  // Change → event delay with many open streams of the assignee.
  double delayP99 = 0;
  {
    auto streams = openStreams(port, pair.borisToken, quick ? 50 : 1000);
    std::vector<double> delays;
    auto seq = onAnna("GET", "/api/sync?after=999999999").json().at("seq").as_int64();
    for (int i = 0; i < (quick ? 5 : 30); ++i) {
      onAnna("POST", "/api/tasks/" + pair.taskId + "/comments", R"({"comment":"ping"})");
      collectDelays(streams, ++seq, Clock::now(), delays);
    }
    delayP99 = percentile(delays, 99);
    rows.push_back({"change → event, " + std::to_string(streams.size()) + " streams", murvel::bench::summarize(delays)});
  }

  // Throughput: 50 clients, each its own connection, alternating a sync and a comment.
  const int clients = 50;
  const double cpuBefore = cpuSeconds(pid);
  const LoadResult load = mixedLoad({port}, pair, clients, std::chrono::seconds(quick ? 1 : 10));
  const double wall = load.wallSeconds;
  const double cpu = cpuSeconds(pid) - cpuBefore;

  printTable(rows, quick);
  std::printf("RSS: %ld KiB before, %ld KiB with %d idle streams (%.1f KiB per stream)\n", rssBefore, rssIdle, idleCount,
              static_cast<double>(rssIdle - rssBefore) / idleCount);
  std::printf("RSS after the syncs of %d shared tasks: %ld KiB\n", sizes.back(), rssAfterSync);
  std::printf("throughput, %d clients (sync + comment): %.0f requests/s (%ld refused or lost), server CPU %.0f%% of one core\n",
              clients, load.perSecond, load.failed, 100.0 * cpu / wall);

  std::printf("change → event p99: %.3f ms\n", delayP99);
  std::printf("password guesses while syncing: %ld answered, %ld of them not with a 401 (refused, or no reply in 20 s)\n",
              guesses, guessesRefused);
  std::printf("Boris's sign-ins not answered with 200: %ld\n", signInsRefused);
  std::printf("== targets (medians, the delay at p99)\n");
  printWriteTargets(rows, floor, floorLogInUse);
  printTarget("sync while 8 clients guess passwords, p95 <= 5 x quiet p95 (same pace)", floodSync.p95, 5 * quietSync.p95);
  if (!quick) {
    printTarget("sync of 1,000 <= request floor + 3 ms", medianOf(rows, "sync of 1000 shared tasks"),
                requestFloor.median + 3);
    printTarget("sync of 10,000 <= request floor + 30 ms", medianOf(rows, "sync of 10000 shared tasks"),
                requestFloor.median + 30);
    printTarget("change -> event at 1,000 streams, p99 <= 20 ms", delayP99, 20);
    // In decimal megabytes, the stricter reading of the target (100 MB is 95.4 MiB).
    printTarget("RSS with 10,000 idle streams <= 100 MB (10^6 bytes)", static_cast<double>(rssIdle) * 1024 / 1e6, 100);
  }
  server.stop(SIGTERM);
  return 0;
}
