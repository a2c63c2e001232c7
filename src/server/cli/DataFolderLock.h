// The claim of one running server on its data folder. Two servers on one embedded database would
// each keep the event streams of their own clients, and a change made through one would never
// reach the streams of the other; so the second is refused at start. The commands run once
// (invite, backup, delete-user) take no claim and work beside the running server.
#pragma once

#include "core/store/Files.h"

#include <filesystem>

namespace murvel::server {

class DataFolderLock {
 public:
  /// Takes flock(LOCK_EX | LOCK_NB) on "server.lock" in the existing folder `dataDir`, held until
  /// destroyed (and by the kernel no longer than the process lives). Throws std::runtime_error
  /// with a message for the operator naming the folder when another process holds it, or
  /// std::system_error when the lock file cannot be opened.
  explicit DataFolderLock(const std::filesystem::path& dataDir);
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

 private:
  UniqueFd fd_;
};

}  // namespace murvel::server
