// What the embedded engine hears of the other processes on its database file. They announce
// nothing (an operator's `murvel_server delete-user` beside the running service, say), so a
// thread of its own asks every `period` whether anything was committed besides this process's
// own writes, and reports what it found: a check costs one PRAGMA on one connection, however
// many event streams are open.
#pragma once

#include "server/store/ServiceStore.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace murvel::server {

class CommitWatch {
 public:
  /// What a look found: something to tell, or nothing. It may throw; the next look tries again.
  using Look = std::function<std::optional<OutsideChange>()>;

  /// Starts looking, the first time after `period`; `heard` is called on the watch's thread.
  CommitWatch(Look look, OutsideChangeSink heard, std::chrono::milliseconds period);
  /// Stops the thread; a look or a call of `heard` under way finishes first.
  ~CommitWatch();
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

 private:
  void run(std::stop_token stop);

  Look look_;
  OutsideChangeSink heard_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: it starts once everything it uses is there
};

}  // namespace murvel::server
