// Follows the service's change events on a thread of its own and comes back after every break:
// after the first pause when the stream had delivered something, else after a pause that
// doubles up to a minute, like the command line's watch. A reconnection greets with the current number, so a
// change missed while away is reported then.
#pragma once

#include "core/remote/MurvelAPI.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace murvel::desktop {

class EventFollower {
 public:
  /// Told the number of every change (repeats of the last one left out), on the follower's thread.
  using ChangeHandler = std::function<void(std::int64_t)>;
  /// Told whether the stream is open, and when it is not, why (the service's or curl's words).
  using StateHandler = std::function<void(bool connected, const std::string& why)>;

  /// Starts following at once with `account`; `firstDelay` is the first pause after a failure.
  EventFollower(const Account& account, RemoteTimeouts timeouts, ChangeHandler onChange, StateHandler onState,
                std::chrono::milliseconds firstDelay = std::chrono::seconds(1));
  /// Stops the stream and waits for the thread.
  ~EventFollower();
  EventFollower(const EventFollower&) = delete;
  EventFollower& operator=(const EventFollower&) = delete;

  /// The pause after `delay`: twice as long, at most a minute.
  static std::chrono::milliseconds nextDelay(std::chrono::milliseconds delay);

 private:
  void follow(std::stop_token stop);

  MurvelAPI api_;
  ChangeHandler onChange_;
  StateHandler onState_;
  std::chrono::milliseconds firstDelay_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace murvel::desktop
