#include "server/cli/Sweeper.h"

#include <iostream>

namespace murvel::server {

Sweeper::Sweeper(Api& api, std::chrono::seconds interval)
    : api_(api), interval_(interval), thread_([this](std::stop_token stop) { run(stop); }) {}

Sweeper::~Sweeper() {
  thread_.request_stop();
  wake_.notify_all();
}

void Sweeper::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      const SweepReport report = api_.housekeep();
      if (!report.empty()) std::cerr << "Уборка: удалено " << report.text() << std::endl;
    } catch (const std::exception& e) {
      // A busy disk or database now is no reason to stop serving; the next pass tries again.
      std::cerr << "Уборка не удалась: " << e.what() << std::endl;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, interval_, [] { return false; });
  }
}

}  // namespace murvel::server
