// The embedded engine's look, at a steady pace, for what other processes committed.
#include "server/store/CommitWatch.h"

#include <iostream>

namespace murvel::server {

CommitWatch::CommitWatch(Look look, OutsideChangeSink heard, std::chrono::milliseconds period)
    : look_(std::move(look)), heard_(std::move(heard)), period_(period),
      thread_([this](std::stop_token stop) { run(stop); }) {}

CommitWatch::~CommitWatch() {
  thread_.request_stop();
  wake_.notify_all();
}

void CommitWatch::run(std::stop_token stop) {
  bool failing = false;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, stop, period_, [] { return false; }) || stop.stop_requested()) return;
    }
    try {
      if (const auto found = look_()) heard_(*found);
      failing = false;
    } catch (const std::exception& e) {
      // A locked or busy database now is no reason to stop looking; the log hears of it once.
      if (!failing) std::cerr << "Не удалось проверить изменения других процессов: " << e.what() << std::endl;
      failing = true;
    }
  }
}

}  // namespace murvel::server
