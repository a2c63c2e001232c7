// Slows down password guessing: failed logins are counted per (address, user name) and per
// address over a sliding window; past the limit the login is refused before the password is
// checked. Kept in memory: a restart forgets, which costs an attacker nothing they could not
// get by waiting the window out.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace murvel::server {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t perName = 5;      // failures for one name from one address
    std::size_t perAddress = 20;  // failures from one address, all names
    std::chrono::seconds window{300};
  };

  LoginThrottle() = default;
  explicit LoginThrottle(Limits limits) : limits_(limits) {}

  /// True when a login of `name` from `address` may be tried now.
  bool allowed(const std::string& address, const std::string& name, Clock::time_point now = Clock::now());
  void failed(const std::string& address, const std::string& name, Clock::time_point now = Clock::now());
  /// A correct password clears the failures of that name from that address.
  void succeeded(const std::string& address, const std::string& name);

 private:
  std::size_t count(const std::string& key, Clock::time_point now);
  void prune(Clock::time_point now);

  Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace murvel::server
