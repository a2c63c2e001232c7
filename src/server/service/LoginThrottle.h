// Slows down password guessing: failed logins are counted per (address, user name) and per
// address over a sliding window, and per user name from every address together over a shorter
// one (an attacker with IPv6 has endless addresses, but each name has one budget). Past a limit
// the login is refused before the password is checked. Kept in memory: a restart forgets, which
// costs an attacker nothing they could not get by waiting the window out.
//
// Every check is counted before it runs: reserve() takes the attempt under the lock, so that
// parallel guesses cannot all pass a count none of them has added to yet. A wrong password keeps
// the attempt as a failure; a right one (or a check that never happened) gives it back.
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
    std::size_t perNameEverywhere = 10;  // failures for one name from all addresses together
    std::chrono::seconds nameWindow{60};
  };

  /// One password check, counted as a failure from the moment it is reserved. Move-only; one
  /// that is neither failed() nor succeeded() is given back when it goes (the check did not run).
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&&) = delete;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
    ~Attempt();

    /// False when a limit is reached: the password must not be checked.
    bool allowed() const { return owner_ != nullptr; }
    /// When refused, how long until the first budget involved has room again (at least 1 s).
    std::chrono::seconds retryAfter() const { return retryAfter_; }
    /// The password was wrong: the attempt stays counted.
    void failed();
    /// The password was right: the attempt is given back and the failures of this name from
    /// this address are forgotten (those of the address and of the name elsewhere are not).
    void succeeded();

   private:
    friend class LoginThrottle;
    Attempt(LoginThrottle* owner, std::string address, std::string name, Clock::time_point at,
            std::chrono::seconds retryAfter);

    LoginThrottle* owner_;
    std::string address_, name_;
    Clock::time_point at_;
    std::chrono::seconds retryAfter_;
  };

  LoginThrottle() = default;
  explicit LoginThrottle(Limits limits) : limits_(limits) {}

  /// Reserves a check of `name`'s password from `address`, or refuses it (see Attempt::allowed).
  Attempt reserve(const std::string& address, const std::string& name, Clock::time_point now = Clock::now());

 private:
  // Entries of `key` still inside `window`, after dropping the older ones.
  std::size_t count(const std::string& key, std::chrono::seconds window, Clock::time_point now);
  // How long until `key` holds fewer than `limit` entries inside `window`.
  std::chrono::seconds wait(const std::string& key, std::size_t limit, std::chrono::seconds window,
                            Clock::time_point now);
  void giveBack(const Attempt& attempt, bool clearName);
  void prune(Clock::time_point now);

  Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace murvel::server
