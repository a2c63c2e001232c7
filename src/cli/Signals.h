// Ctrl-C as a request to stop: while a SignalStop lives, SIGINT and SIGTERM do not end the
// program but request stop on its token, so that long operations can wind down cleanly.
#pragma once

#include <signal.h>

#include <stop_token>
#include <thread>

namespace murvel::cli {

class SignalStop {
 public:
  /// Blocks the two signals in the calling thread (and so in every thread it starts later) and
  /// starts the thread that waits for them. Make it before any other thread is started.
  SignalStop();
  /// Stops waiting and unblocks the signals again.
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  sigset_t signals_{};
  sigset_t saved_{};
  std::stop_source source_;
  std::jthread waiter_;
};

}  // namespace murvel::cli
