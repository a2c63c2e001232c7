// A small tmpfs mounted on a directory for as long as the object lives: a real file system that a
// fault test can fill up or make read-only. Mounting needs the right to mount (root, in most
// containers); a test that cannot have it skips.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace murvel::testing {

class TmpfsMount {
 public:
  /// Mounts a tmpfs of `bytes` on the existing `directory`; nothing when that is not allowed here,
  /// and then `why` says so.
  static std::unique_ptr<TmpfsMount> tryMount(const std::filesystem::path& directory, std::size_t bytes,
                                              std::string& why);
  /// Unmounts (lazily, so that an open file cannot keep the mount alive).
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  /// Makes the file system read-only, or writable again.
  void setReadOnly(bool readOnly);
  /// Writes the file "filler" until the file system has no byte left; unfill() removes it.
  void fill();
  void unfill();

 private:
  TmpfsMount(std::filesystem::path directory, std::size_t bytes);
  void remount(unsigned long flags);

  std::filesystem::path directory_;
  std::size_t bytes_;
};

}  // namespace murvel::testing
