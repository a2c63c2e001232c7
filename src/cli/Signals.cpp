#include "cli/Signals.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace murvel::cli {

SignalStop::SignalStop() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &signals_, &saved_); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
  waiter_ = std::jthread([this](std::stop_token done) {
    // Looks at its own token between short waits, so that the destructor can end it.
    const timespec pause{0, 100'000'000};
    while (!done.stop_requested()) {
      if (::sigtimedwait(&signals_, nullptr, &pause) > 0) source_.request_stop();
    }
  });
}

SignalStop::~SignalStop() {
  waiter_.request_stop();
  waiter_.join();
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace murvel::cli
