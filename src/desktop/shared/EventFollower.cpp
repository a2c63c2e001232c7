// The reconnecting follower of the change events.
#include "desktop/shared/EventFollower.h"

#include "core/remote/Reconnect.h"

#include <optional>

namespace murvel::desktop {

// The thread starts inside the initialiser list, so follow() may run before the constructor
// returns; every member it reads has to be initialised before thread_.
EventFollower::EventFollower(const Account& account, RemoteTimeouts timeouts, ChangeHandler onChange,
                             StateHandler onState, std::chrono::milliseconds firstDelay)
    : api_(account, timeouts),
      onChange_(std::move(onChange)),
      onState_(std::move(onState)),
      firstDelay_(firstDelay),
      thread_([this](std::stop_token stop) { follow(stop); }) {}

EventFollower::~EventFollower() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

std::chrono::milliseconds EventFollower::nextDelay(std::chrono::milliseconds delay) { return nextReconnectDelay(delay); }

void EventFollower::follow(std::stop_token stop) {
  // Kept across reconnections: if the greeting after a break repeats the last number, nothing
  // changed meanwhile and onChange_ is not called.
  std::optional<std::int64_t> last;
  std::chrono::milliseconds delay = firstDelay_;
  while (!stop.stop_requested()) {
    bool heard = false;
    std::string why = "сервер закрыл поток";
    try {
      api_.listen(
          [&](std::int64_t seq) {
            // The stream counts as open from its first number, not from the call to listen().
            if (!heard) onState_(true, {});
            heard = true;
            if (seq == last) return;
            last = seq;
            onChange_(seq);
          },
          stop);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (stop.stop_requested()) break;
    onState_(false, why);
    // With a first delay of 1 s, silent failures pause 1 s, 2 s, 4 s; one delivered number brings
    // the next pause back to 1 s.
    if (heard) delay = firstDelay_;
    if (!pauseUnlessStopped(delay, stop)) break;
    delay = nextDelay(delay);
  }
}

}  // namespace murvel::desktop
