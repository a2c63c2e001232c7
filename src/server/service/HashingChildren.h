// Password hashes made and checked in child processes of the server. An argon2 check maps 64 MiB,
// sweeps it and unmaps it; done in the server's own address space, the mapping takes the lock
// that every page fault of the other threads needs, and the unmapping interrupts every core that
// runs one of them. In a child those costs stay with the child. Each child answers one request
// at a time over its end of a socket pair; one that dies is started again.
#pragma once

#include "core/store/Files.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::server {

class HashingChildren {
 public:
  /// Forks `count` children (at least one) now: made at start, before the process has any other
  /// thread, they hold nothing of the server. Throws std::system_error when none can be made.
  explicit HashingChildren(unsigned count);
  /// Kills and reaps the children.
  ~HashingChildren();
  HashingChildren(const HashingChildren&) = delete;
  HashingChildren& operator=(const HashingChildren&) = delete;

  /// crypto_pwhash_str of `password` with these limits, made by a child. Throws
  /// std::runtime_error when the hash cannot be made (no memory, no child that answers).
  std::string hash(std::string_view password, unsigned long long opsLimit, std::size_t memLimit);
  /// Whether `password` matches `hash`, checked by a child. A check that no child could finish
  /// throws std::runtime_error: never a match.
  bool verify(std::string_view hash, std::string_view password);
  /// The children's process ids at this moment (one that died and is not yet replaced: -1).
  std::vector<pid_t> pids();

 private:
  class Child;
  /// Takes an idle child (waiting for one), asks it, gives it back. Asks a second time, on a
  /// fresh child, when the first died before answering: each request can be repeated freely.
  std::string ask(const std::string& request);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Child>> children_;
  std::vector<Child*> idle_;
};

}  // namespace murvel::server
