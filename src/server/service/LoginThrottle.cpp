#include "server/service/LoginThrottle.h"

namespace murvel::server {

namespace {

// A name cannot contain a NUL (the JSON reader refuses none, but names are checked before they
// are stored), and the two kinds of key must never meet.
std::string nameKey(const std::string& address, const std::string& name) { return "n\x1f" + address + '\x1f' + name; }
std::string addressKey(const std::string& address) { return "a\x1f" + address; }

}  // namespace

std::size_t LoginThrottle::count(const std::string& key, Clock::time_point now) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
  if (times.empty()) {
    failures_.erase(it);
    return 0;
  }
  return times.size();
}

bool LoginThrottle::allowed(const std::string& address, const std::string& name, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return count(nameKey(address, name), now) < limits_.perName && count(addressKey(address), now) < limits_.perAddress;
}

void LoginThrottle::failed(const std::string& address, const std::string& name, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Bounded memory under a flood of names: forget what has aged out once the table grows.
  if (failures_.size() > 100000) prune(now);
  failures_[nameKey(address, name)].push_back(now);
  failures_[addressKey(address)].push_back(now);
}

void LoginThrottle::succeeded(const std::string& address, const std::string& name) {
  std::lock_guard lock(mutex_);
  failures_.erase(nameKey(address, name));
}

void LoginThrottle::prune(Clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
    it = times.empty() ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace murvel::server
