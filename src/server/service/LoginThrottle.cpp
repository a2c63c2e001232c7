#include "server/service/LoginThrottle.h"

#include <algorithm>
#include <utility>

namespace murvel::server {

namespace {

// A name cannot contain a NUL (the JSON reader refuses none, but names are checked before they
// are stored), and the kinds of key must never meet.
std::string nameKey(const std::string& address, const std::string& name) { return "n\x1f" + address + '\x1f' + name; }
std::string addressKey(const std::string& address) { return "a\x1f" + address; }
std::string everywhereKey(const std::string& name) { return "e\x1f" + name; }

}  // namespace

LoginThrottle::Attempt::Attempt(LoginThrottle* owner, std::string address, std::string name, Clock::time_point at,
                                std::chrono::seconds retryAfter)
    : owner_(owner), address_(std::move(address)), name_(std::move(name)), at_(at), retryAfter_(retryAfter) {}

LoginThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      address_(std::move(other.address_)),
      name_(std::move(other.name_)),
      at_(other.at_),
      retryAfter_(other.retryAfter_) {}

LoginThrottle::Attempt::~Attempt() {
  if (owner_ != nullptr) owner_->giveBack(*this, false);
}

void LoginThrottle::Attempt::failed() { owner_ = nullptr; }

void LoginThrottle::Attempt::succeeded() {
  if (owner_ != nullptr) std::exchange(owner_, nullptr)->giveBack(*this, true);
}

std::size_t LoginThrottle::count(const std::string& key, std::chrono::seconds window, Clock::time_point now) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && now - times.front() >= window) times.pop_front();
  if (times.empty()) {
    failures_.erase(it);
    return 0;
  }
  return times.size();
}

std::chrono::seconds LoginThrottle::wait(const std::string& key, std::size_t limit, std::chrono::seconds window,
                                         Clock::time_point now) {
  const std::size_t n = count(key, window, now);
  if (n < limit) return std::chrono::seconds(0);
  // Once the entry `n - limit` (oldest first) has aged out, fewer than `limit` are left.
  const auto freed = failures_.at(key)[n - limit] + window;
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(freed - now);
  return std::max(seconds, std::chrono::seconds(1));
}

LoginThrottle::Attempt LoginThrottle::reserve(const std::string& address, const std::string& name,
                                              Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const std::string keys[] = {nameKey(address, name), addressKey(address), everywhereKey(name)};
  const std::chrono::seconds retryAfter =
      std::max({wait(keys[0], limits_.perName, limits_.window, now),
                wait(keys[1], limits_.perAddress, limits_.window, now),
                wait(keys[2], limits_.perNameEverywhere, limits_.nameWindow, now)});
  if (retryAfter.count() > 0) return Attempt(nullptr, address, name, now, retryAfter);
  // Bounded memory under a flood of names: forget what has aged out once the table grows.
  if (failures_.size() > 100000) prune(now);
  for (const std::string& key : keys) failures_[key].push_back(now);
  return Attempt(this, address, name, now, std::chrono::seconds(0));
}

void LoginThrottle::giveBack(const Attempt& attempt, bool clearName) {
  const std::lock_guard lock(mutex_);
  const std::string name = nameKey(attempt.address_, attempt.name_);
  for (const std::string& key : {name, addressKey(attempt.address_), everywhereKey(attempt.name_)}) {
    const auto it = failures_.find(key);
    if (it == failures_.end()) continue;
    auto& times = it->second;
    // Any entry of the same moment will do: they are alike. One already aged out is gone anyway.
    if (const auto at = std::find(times.rbegin(), times.rend(), attempt.at_); at != times.rend())
      times.erase(std::next(at).base());
    if (times.empty()) failures_.erase(it);
  }
  if (clearName) failures_.erase(name);
}

void LoginThrottle::prune(Clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    const auto window = it->first.front() == 'e' ? limits_.nameWindow : limits_.window;
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= window) times.pop_front();
    it = times.empty() ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace murvel::server
