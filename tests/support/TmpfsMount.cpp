/*
 * Mounts a size-limited tmpfs with mount(2) and ties it to an object's life, so that a test gets a
 * real file system it can turn read-only or run out of space. A refused first mount comes back as
 * a null pointer with a reason, while later failures throw std::system_error. The size is kept
 * because every remount passes the same options again.
 */
#include "TmpfsMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace murvel::testing {

namespace {

std::string options(std::size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

}  // namespace

std::unique_ptr<TmpfsMount> TmpfsMount::tryMount(const std::filesystem::path& directory, std::size_t bytes,
                                                 std::string& why) {
  if (::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options(bytes).c_str()) != 0) {
    why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<TmpfsMount>(new TmpfsMount(directory, bytes));
}

TmpfsMount::TmpfsMount(std::filesystem::path directory, std::size_t bytes)
    : directory_(std::move(directory)), bytes_(bytes) {}

TmpfsMount::~TmpfsMount() { ::umount2(directory_.c_str(), MNT_DETACH); }

void TmpfsMount::remount(unsigned long flags) {
  // A remount replaces the mount flags, so nosuid and nodev are given again or they would be
  // dropped.
  if (::mount(nullptr, directory_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | flags,
              options(bytes_).c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "remount " + directory_.string());
  }
}

void TmpfsMount::setReadOnly(bool readOnly) { remount(readOnly ? MS_RDONLY : 0); }

void TmpfsMount::fill() {
  const int fd = ::open((directory_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open filler");
  const std::vector<char> block(4096, 'f');
  // Whole blocks first, then single bytes for what a block no longer fits into.
  for (std::size_t size = block.size(); size > 0; size = size == 1 ? 0 : 1) {
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  // Saved before close can overwrite it. A one-byte write cannot come up short, so the loop ends
  // on a failed write, and ENOSPC is the one expected reason.
  const int error = errno;
  ::close(fd);
  if (error != ENOSPC) throw std::system_error(error, std::generic_category(), "fill " + directory_.string());
}

void TmpfsMount::unfill() { std::filesystem::remove(directory_ / "filler"); }

}  // namespace murvel::testing
