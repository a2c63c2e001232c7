// What the service benchmarks drive: event streams and the delay until they hear a change, the
// mixed load of many clients (a sync and a comment in turn) spread over one or more instances,
// and a crowd guessing passwords.
#pragma once

#include "ServiceHarness.h"

#include <chrono>
#include <cstdint>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace murvel::bench {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);

/// Raises this process's descriptor limit as far as allowed: every stream holds a socket.
void raiseDescriptorLimit();

/// Nearest-rank percentile `p` (0–100) of `samples`.
double percentile(std::vector<double> samples, double p);

/// Opens `count` event streams for `token`, each past its greeting.
std::vector<std::unique_ptr<testing::RawConnection>> openStreams(int port, const std::string& token, int count);

/// The delay from the acknowledgement of change `seq` (`acked`) until each stream has read
/// "data: <seq>" (ms). The change is committed and announced before it is acknowledged, so a
/// notice already waiting in a socket counts as no delay.
void collectDelays(std::vector<std::unique_ptr<testing::RawConnection>>& streams, std::int64_t seq,
                   Clock::time_point acked, std::vector<double>& delays);

struct LoadResult {
  double perSecond = 0;  // requests answered with 2xx
  long failed = 0;
  double wallSeconds = 0;
};

/// `clients` connections, client c on ports[c % ports.size()] as Anna or Boris in turn, each
/// alternating a sync and a comment on `pair.taskId` for `duration`.
LoadResult mixedLoad(const std::vector<int>& ports, const testing::SharedPair& pair, int clients,
                     std::chrono::seconds duration);

/// `clients` threads sending wrong logins, each for a name nobody has (so every one costs the
/// server a full check), one connection per guess, from the loopback addresses 127.0.0.2–254
/// in turn: each address stays under the server's limit for failures per address, so no guess
/// is refused unchecked. They stop when destroyed, or after `limit` guesses in all.
class PasswordGuessers {
 public:
  PasswordGuessers(int port, int clients, long limit);
  ~PasswordGuessers();
  PasswordGuessers(const PasswordGuessers&) = delete;
  PasswordGuessers& operator=(const PasswordGuessers&) = delete;

  /// Waits until `count` guesses have been answered, at most `timeout`.
  void awaitAnswered(long count, std::chrono::seconds timeout) const;
  long answered() const { return answered_; }
  /// Guesses answered with anything but the 401 of a wrong password: a 429 or 503 refusal, or
  /// no reply within 20 s.
  long refused() const { return refused_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> next_{0}, answered_{0}, refused_{0};
  std::vector<std::thread> threads_;
};

}  // namespace murvel::bench
