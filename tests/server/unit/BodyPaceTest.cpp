// The deadline of each read of a request body: the per-read timeout, or sooner the moment the
// body falls below its minimum average rate after the grace period.
#include "server/http/BodyPace.h"

#include <gtest/gtest.h>

namespace murvel::server {
namespace {

using namespace std::chrono_literals;
using Clock = BodyPace::Clock;

TEST(BodyPace, DeadlineIsThePerReadTimeoutOrWhenTheAverageFallsBelowTheFloor) {
  ServerOptions options;
  options.bodyTimeout = 30s;
  options.bodyGrace = 10s;
  options.minBodyRate = 1000;
  const Clock::time_point start{};
  struct Case {
    const char* name;
    std::uint64_t rate, received;
    std::chrono::milliseconds now, deadline;
    bool tooSlow;
  } cases[] = {
      // name                              rate   received  now     deadline  tooSlow
      {"nothing yet: the grace period",    1000,  0,        0ms,    10s,      false},
      {"each byte earns a millisecond",    1000,  5000,     3s,     15s,      false},
      {"well ahead: the per-read timeout", 1000,  100000,   20s,    50s,      false},
      {"a byte every 20 s falls behind",   1000,  1,        20s,    10001ms,  true},
      {"floor off: only the timeout",      0,     0,        100s,   130s,     false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.minBodyRate = c.rate;
    BodyPace pace(options, start);
    pace.add(c.received);
    EXPECT_EQ(pace.deadline(start + c.now), start + std::chrono::milliseconds(c.deadline));
    EXPECT_EQ(pace.tooSlow(start + c.now), c.tooSlow);
  }
}

}  // namespace
}  // namespace murvel::server
