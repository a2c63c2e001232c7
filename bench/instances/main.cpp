// Several murvel_server instances on one PostgreSQL database (a throwaway cluster in a temporary
// folder, on a Unix socket), beside one instance on the embedded SQLite folder, all on this
// machine and measured over loopback:
//   - the service benchmark's mixed load (50 clients, each a sync and a comment in turn) on
//     SQLite, on PostgreSQL with one instance, and with two instances sharing the clients;
//   - the delay from a change's acknowledgement until every one of 1,000 streams has its notice:
//     on SQLite, on one PostgreSQL instance, and with the streams on instance 1 and the changes
//     made on instance 2.
// Every figure is taken in several runs, each on fresh servers and a fresh database, and printed
// per run with the spread.
//
//   murvel_instances_bench [--quick]     --quick: one short run, for the smoke run of CI
#include "Load.h"
#include "PgCluster.h"
#include "ServiceHarness.h"
#include "support/TempDir.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace murvel::testing;
using namespace murvel::bench;

struct Settings {
  int runs, streams, changes, clients;
  std::chrono::seconds duration;
};

/// p99 of the delay until each of the streams held on `listenPort` hears a change made on `changePort`.
double delayP99(int listenPort, int changePort, const SharedPair& pair, const Settings& s) {
  auto streams = openStreams(listenPort, pair.borisToken, s.streams);
  std::vector<double> delays;
  for (int i = 0; i < s.changes; ++i) {
    call(changePort, "POST", "/api/tasks/" + pair.taskId + "/comments", R"({"comment":"ping"})", pair.annaToken);
    const auto acked = Clock::now();
    const auto seq = call(changePort, "GET", "/api/sync?after=999999999", "", pair.annaToken).json().at("seq").as_int64();
    collectDelays(streams, seq, acked, delays);
  }
  return percentile(delays, 99);
}

// One server on SQLite, or `count` on one new PostgreSQL database, with a shared pair made.
struct Deployment {
  std::vector<std::unique_ptr<ServerProcess>> servers;
  SharedPair pair;
  std::vector<int> ports() const {
    std::vector<int> out;
    for (const auto& s : servers) out.push_back(s->port());
    return out;
  }
};

Deployment deploy(const std::filesystem::path& dir, PgCluster* cluster, int count) {
  Deployment d;
  std::vector<std::string> inviteArgs;
  if (cluster != nullptr) {
    inviteArgs.push_back("--database");
    inviteArgs.push_back(cluster->newDatabase());
  }
  // Thousands of streams of one user from one address, far past the default caps: for serving only.
  std::vector<std::string> args{"--streams-per-user", "100000", "--connections-per-address", "100000"};
  args.insert(args.end(), inviteArgs.begin(), inviteArgs.end());
  // On SQLite the invitation must be made in the folder the first instance serves.
  const std::string invite = makeInviteCode(dir / "instance0", inviteArgs);
  for (int i = 0; i < count; ++i)
    d.servers.push_back(std::make_unique<ServerProcess>(dir / ("instance" + std::to_string(i)), true, args));
  d.pair = makeSharedPair(overHttp(*d.servers[0]), invite);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  raiseDescriptorLimit();
  const Settings s = quick ? Settings{1, 50, 5, 50, std::chrono::seconds(1)} : Settings{3, 1000, 30, 50, std::chrono::seconds(10)};

  std::string whyNot;
  PgCluster* cluster = PgCluster::shared(whyNot);
  if (cluster == nullptr) {
    std::printf("== instances benchmark: skipped, %s\n", whyNot.c_str());
    return 0;
  }
  std::map<std::string, std::vector<double>> figures;  // name -> one value per run
  std::vector<std::string> order;
  const auto record = [&](const std::string& name, double value) {
    if (!figures.count(name)) order.push_back(name);
    figures[name].push_back(value);
  };
  for (int run = 0; run < s.runs; ++run) {
    TempDir dir;
    {
      Deployment sqlite = deploy(dir / "sqlite", nullptr, 1);
      record("mixed load, SQLite, 1 instance (requests/s)", mixedLoad(sqlite.ports(), sqlite.pair, s.clients, s.duration).perSecond);
      const int port = sqlite.ports()[0];
      record("change -> event p99, SQLite, same instance (ms)", delayP99(port, port, sqlite.pair, s));
    }
    {
      Deployment one = deploy(dir / "pg1", cluster, 1);
      record("mixed load, PostgreSQL, 1 instance (requests/s)", mixedLoad(one.ports(), one.pair, s.clients, s.duration).perSecond);
      const int port = one.ports()[0];
      record("change -> event p99, PostgreSQL, same instance (ms)", delayP99(port, port, one.pair, s));
    }
    {
      Deployment two = deploy(dir / "pg2", cluster, 2);
      record("mixed load, PostgreSQL, 2 instances (requests/s)", mixedLoad(two.ports(), two.pair, s.clients, s.duration).perSecond);
      record("change -> event p99, PostgreSQL, instance 2 -> 1 (ms)", delayP99(two.ports()[0], two.ports()[1], two.pair, s));
    }
  }

  std::printf("== instances benchmark%s: %d streams, %d changes, %d clients for %llds, %d run(s)\n", quick ? " (quick)" : "",
              s.streams, s.changes, s.clients, static_cast<long long>(s.duration.count()), s.runs);
  std::printf("%-56s %10s %10s %10s  %s\n", "figure", "median", "min", "max", "runs");
  for (const auto& name : order) {
    auto values = figures[name];
    std::string each;
    for (const double v : values) {
      char one[32];
      std::snprintf(one, sizeof one, "%s%.1f", each.empty() ? "" : " ", v);
      each += one;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-56s %10.1f %10.1f %10.1f  %s\n", name.c_str(), values[values.size() / 2], values.front(), values.back(),
                each.c_str());
  }
  if (!quick) {
    const auto& cross = figures["change -> event p99, PostgreSQL, instance 2 -> 1 (ms)"];
    const double worst = *std::max_element(cross.begin(), cross.end());
    std::printf("%-60s %9.3f <= %9.3f  %s\n", "cross-instance change -> event at 1,000 streams, p99 (worst run)", worst, 50.0,
                worst <= 50 ? "PASS" : "MISS");
  }
  return 0;
}
