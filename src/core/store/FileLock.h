// The exclusive advisory lock on ".tasks.lock" that serialises every access to the task file
// between this program and the companion application.
#pragma once

#include "core/store/Files.h"

#include <filesystem>

namespace murvel {

/// Opens the lock file (creating it, mode 0600, if missing; it is never written or deleted) and
/// takes flock(LOCK_EX) on it, waiting as long as it takes. The task file itself cannot carry the
/// lock because every write replaces it by a rename. When the lock file cannot be opened (the
/// directory is missing or read-only) the work runs without a lock. Released when destroyed.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// Whether the lock is taken, so that no other writer of the task file can be at work.
  bool held() const { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

}  // namespace murvel
