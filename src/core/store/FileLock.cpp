#include "core/store/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace murvel {

FileLock::FileLock(const std::filesystem::path& lockFile)
    : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  if (!fd_) return;
  // Only a signal ends the wait early; anything else (no lock support on this file system) leaves
  // the work to run unlocked, like a lock file that cannot be opened.
  while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

FileLock::~FileLock() {
  // Unlock explicitly: a child forked meanwhile may share the open file and would keep the lock.
  if (fd_) ::flock(fd_.get(), LOCK_UN);
}

}  // namespace murvel
