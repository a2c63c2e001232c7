// How long a request body may take to arrive. Each read must bring something within the body
// timeout, and once the grace period is over the body as a whole must average at least the
// minimum rate: a sender that trickles a byte now and then, to hold a connection for hours, is
// cut off, while a slow but real link (kilobytes a second) is not.
#pragma once

#include "server/http/ServerOptions.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace murvel::server {

class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BodyPace(const ServerOptions& options, Clock::time_point start = Clock::now())
      : start_(start), rate_(options.minBodyRate), grace_(options.bodyGrace), readTimeout_(options.bodyTimeout) {}

  /// Counts `bytes` more of the request as arrived (framing included: it is what the link carried).
  void add(std::uint64_t bytes) { received_ += bytes; }

  /// When the next read must have completed: within the body timeout of `now`, and no later than
  /// the moment the average since the start falls below the minimum rate.
  Clock::time_point deadline(Clock::time_point now) const {
    return std::min(now + readTimeout_, rateDeadline());
  }

  /// Whether at `now` the body is behind the minimum rate (rather than stalled for a whole read).
  bool tooSlow(Clock::time_point now) const { return now >= rateDeadline(); }

 private:
  // The rule "received >= rate * (t - start - grace)" first fails at start + grace + received/rate.
  Clock::time_point rateDeadline() const {
    if (rate_ == 0) return Clock::time_point::max();
    const std::chrono::milliseconds earned(received_ * 1000 / rate_);  // no overflow below 9 PB
    return start_ + grace_ + earned;
  }

  Clock::time_point start_;
  std::uint64_t received_ = 0;
  std::uint64_t rate_;
  std::chrono::milliseconds grace_, readTimeout_;
};

}  // namespace murvel::server
