/*
 * Opens or creates the lock file and keeps its descriptor in fd_; the claim is the flock on that
 * descriptor, so a leftover file by itself blocks nobody.
 */
#include "server/cli/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace murvel::server {

DataFolderLock::DataFolderLock(const std::filesystem::path& dataDir) {
  const auto file = dataDir / "server.lock";
  fd_ = UniqueFd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd_) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  int rc = 0;
  // A signal can interrupt flock without deciding anything about the lock, so EINTR alone is
  // retried.
  do {
    rc = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return;
  if (errno == EWOULDBLOCK) {
    throw std::runtime_error("папка данных " + dataDir.string() +
                             " уже занята другим запущенным murvel_server; остановите его или укажите другую --data");
  }
  throw std::system_error(errno, std::generic_category(), "flock " + file.string());
}

}  // namespace murvel::server
