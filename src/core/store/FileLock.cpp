#include "core/store/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace murvel {

FileLock::FileLock(const std::filesystem::path& lockFile)
    : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (!fd_) return;
  // A signal interrupts the wait, which then goes on; any other failure (no lock support on this
  // file system) leaves the work to run unlocked, like a lock file that cannot be opened.
  for (;;) {
    if (::flock(fd_.get(), LOCK_EX) == 0) {
      held_ = true;
      return;
    }
    if (errno != EINTR) return;
  }
}

FileLock::~FileLock() {
  // Unlock explicitly: a child forked meanwhile may share the open file and would keep the lock.
  if (fd_) ::flock(fd_.get(), LOCK_UN);
}

}  // namespace murvel
