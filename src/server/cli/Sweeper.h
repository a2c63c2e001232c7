// The periodic housekeeping of a serving process: one pass at start (what a crash left behind),
// then one every `interval`, on a thread of its own so that no request waits for it.
#pragma once

#include "server/service/Api.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace murvel::server {

class Sweeper {
 public:
  Sweeper(Api& api, std::chrono::seconds interval);
  ~Sweeper();  // stops the thread (a pass under way finishes first)
  Sweeper(const Sweeper&) = delete;
  Sweeper& operator=(const Sweeper&) = delete;

 private:
  void run(std::stop_token stop);

  Api& api_;
  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace murvel::server
