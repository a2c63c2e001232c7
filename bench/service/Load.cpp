/*
 * Client side of the service benchmarks, built on blocking connections. Streams are opened first,
 * then handed to the delay measurement, which polls them all from one thread until each has shown
 * the awaited change. The mixed load and the password guessers instead run one thread per client,
 * sharing only atomic counters and a stop flag that is read between requests, so a request under
 * way is finished before its thread can be joined.
 */
#include "Load.h"

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace murvel::bench {

using testing::RawConnection;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void raiseDescriptorLimit() {
  // Only the soft limit moves, up to the hard one, which needs no privilege.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // With 250 samples and p = 99, 247.5 rounds up to rank 248, index 247. p = 0 gives rank 0, which
  // the next line lifts to 1.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
  return samples[std::max<std::size_t>(rank, 1) - 1];
}

std::vector<std::unique_ptr<RawConnection>> openStreams(int port, const std::string& token, int count) {
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < count; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    streams.back()->send(testing::httpRequest("GET", "/api/events", "", token, {"Accept: text/event-stream"}));
  }
  // Greetings are awaited only after every request has gone out, so the streams open side by side.
  for (auto& s : streams) s->readUntil("event: hello", std::chrono::seconds(60));
  return streams;
}

void collectDelays(std::vector<std::unique_ptr<RawConnection>>& streams, std::int64_t seq, Clock::time_point acked,
                   std::vector<double>& delays) {
  // The closing newline keeps change 12 from matching "data: 123".
  const std::string needle = "data: " + std::to_string(seq) + "\n";
  std::vector<pollfd> waiting;
  for (auto& s : streams) waiting.push_back({s->fd(), POLLIN, 0});
  std::vector<bool> done(streams.size());
  std::size_t left = streams.size();
  // Streams still silent after 10 s add no sample.
  while (left > 0 && msSince(acked) < 10'000) {
    if (::poll(waiting.data(), waiting.size(), 100) <= 0) continue;
    // Taken once per round, before reading, so that draining one stream doesn't count towards the
    // delay of the next.
    const double now = msSince(acked);
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (done[i] || !(waiting[i].revents & POLLIN)) continue;
      if (streams[i]->readUntil(needle, std::chrono::milliseconds(0)).find(needle) != std::string::npos) {
        done[i] = true;
        // Later data on a finished stream no longer wakes the poll.
        waiting[i].events = 0;
        delays.push_back(now);
        --left;
      }
    }
  }
}

LoadResult mixedLoad(const std::vector<int>& ports, const testing::SharedPair& pair, int clients,
                     std::chrono::seconds duration) {
  std::atomic<long> done{0}, failed{0};
  std::atomic<bool> stop{false};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int c = 0; c < clients; ++c) {
    workers.emplace_back([&, c] {
      RawConnection connection(ports[static_cast<std::size_t>(c) % ports.size()]);
      const auto& token = c % 2 ? pair.annaToken : pair.borisToken;
      for (long i = 0; !stop; ++i) {
        if (i % 2 == 0)
          connection.send(testing::httpRequest("GET", "/api/sync?after=999999999", "", token));
        else
          connection.send(testing::httpRequest("POST", "/api/tasks/" + pair.taskId + "/comments",
                                               R"({"comment":"нагрузка"})", token));
        if (connection.readReply().status / 100 == 2)
          ++done;
        else
          ++failed;
      }
    });
  }
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto& w : workers) w.join();
  // Measured after the joins, since requests finished after the stop are counted too.
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return LoadResult{static_cast<double>(done) / wall, failed.load(), wall};
}

}  // namespace murvel::bench

namespace murvel::bench {

PasswordGuessers::PasswordGuessers(int port, int clients, long limit) {
  for (int c = 0; c < clients; ++c) {
    threads_.emplace_back([this, port, c, limit] {
      // The shared counter gives each guess its own number across threads; stop_ is tested first,
      // so stopping uses none up.
      for (long n; !stop_ && (n = next_++) < limit;) {
        const std::string source = "127.0.0." + std::to_string(2 + n % 253);
        const std::string body = R"({"username":"guess-)" + std::to_string(c) + "-" + std::to_string(n) +
                                 R"(","password":"not the password","device":""})";
        testing::RawConnection connection(port, source);
        connection.send(testing::httpRequest("POST", "/api/login", body));
        const int status = connection.readReply().status;
        // Counted before answered_, so a guess seen as answered already shows in refused_.
        if (status != 401) ++refused_;
        ++answered_;
      }
    });
  }
}

PasswordGuessers::~PasswordGuessers() {
  stop_ = true;
  for (auto& t : threads_) t.join();
}

// Returns silently on timeout; callers can check answered().
void PasswordGuessers::awaitAnswered(long count, std::chrono::seconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (answered_ < count && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace murvel::bench
