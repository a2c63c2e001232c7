// File-system primitives with RAII: an owned descriptor, whole-file reads and the durable
// atomic replacement that every write of ours goes through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvel {

/// Owns one file descriptor; closes it when destroyed. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

/// Reads a whole file. Nothing when the file does not exist; std::system_error on any other
/// failure (a directory in its place, no permission, an I/O error).
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);

/// One version of a file as stat tells it apart. Every write changes the change time (which no
/// program can set back) and a replacement the inode or the times, so the same identity taken
/// again means the same bytes, provided the first was taken after the tick of the file clock in
/// which the file last changed (a later write in that very tick would leave the times as they
/// were, as with git's "racily clean" entries).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file at `path` now; nothing when it cannot be examined.
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

/// What readFileUnlessHolds found.
enum class FileContents { missing, same, other };

/// Reads a whole file unless its bytes are exactly `known`: `missing` when it does not exist,
/// `same` when it holds `known` (`contents` is then left empty), else `other` with the file's
/// bytes in `contents`. Compares as it reads, so that a file that holds `known` costs no copy of
/// it, and one that does not is still read only once. Errors as readFileIfExists. `trusted`, when
/// given, receives the identity of the version read if a later identityOf() equal to it proves
/// the same bytes (see FileIdentity), else nothing.
FileContents readFileUnlessHolds(const std::filesystem::path& path, std::string_view known, std::string& contents,
                                 std::optional<FileIdentity>* trusted = nullptr);

/// Replaces `path` with `contents` so that a reader sees either the old file or the new one,
/// never a mix, and the new one survives a power cut: the bytes go to a fresh temporary file in
/// the same directory, created with `mode` (so a secret is never readable by others, not even
/// for a moment), are fsync'ed, renamed over `path`, and the directory is fsync'ed.
/// On failure the temporary file is removed, `path` is untouched, and std::system_error is
/// thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);

/// Removes the temporary files that writes of `target` by writeFileAtomically left behind (a
/// writer killed mid-write leaves its own), matching their names exactly, so that files of other
/// programs in the folder stay. Sound only while no such write can be under way, that is under
/// the lock every writer of `target` holds. A name that cannot be removed is left for the next
/// write to try again; the write itself does not depend on it.
void removeStaleTemporaries(const std::filesystem::path& target);

/// The permission bits (mode & 0777) of the file at `path`, following a link; nothing when there
/// is no such file or it cannot be examined.
std::optional<mode_t> permissionsOf(const std::filesystem::path& path);

/// Creates a file that did not exist before in `directory`, named "." + stem + "-" + a random
/// suffix, open for writing, with `mode` as filtered by the umask. Throws std::system_error.
struct UniqueFile {
  std::filesystem::path path;
  UniqueFd fd;
};
UniqueFile createUniqueFile(const std::filesystem::path& directory, std::string_view stem, mode_t mode);

/// Renames `from` to `to` unless something (a file, a folder, a link) already exists at `to`;
/// then nothing changes and the result is false. Throws std::system_error on other failures.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Flushes a directory's entries (after a rename or a new file in it) to disk.
void syncDirectory(const std::filesystem::path& directory);

/// Writes all of `data` to `fd`, retrying after short writes and EINTR. Throws std::system_error.
void writeAll(int fd, std::string_view data, const char* what);

}  // namespace murvel
