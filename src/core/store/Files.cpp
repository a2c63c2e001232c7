#include "core/store/Files.h"

#include "core/store/SystemError.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <random>
#include <system_error>

namespace murvel {

namespace {

[[noreturn]] void fail(const std::string& what) { throwSystemError(errno, what); }

constexpr std::string_view kSuffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 8;

std::string randomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixAlphabet.size() - 1);
  std::string s(kSuffixLength, 'x');
  for (char& c : s) c = kSuffixAlphabet[pick(generator)];
  return s;
}

// The stem of the temporary files of atomic writes of `target`.
std::string temporaryStem(const std::filesystem::path& target) { return target.filename().string() + ".tmp"; }

// Whether `name` is exactly a name createUniqueFile gives for `stem`.
bool isUniqueName(std::string_view name, std::string_view stem) {
  if (name.size() != 1 + stem.size() + 1 + kSuffixLength || name[0] != '.' || name.substr(1, stem.size()) != stem ||
      name[1 + stem.size()] != '-')
    return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  return suffix.find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

// The temporary file of one atomic write; removed unless committed.
class TempFile {
 public:
  TempFile(const std::filesystem::path& target, mode_t mode) {
    UniqueFile file = createUniqueFile(target.parent_path(), temporaryStem(target), mode);
    path_ = std::move(file.path);
    fd_ = std::move(file.fd);
  }
  ~TempFile() {
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  void close() {
    if (::close(fd_.release()) != 0) fail("cannot write " + path_.string());
  }
  void commit() { committed_ = true; }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  bool committed_ = false;
};

}  // namespace

UniqueFile createUniqueFile(const std::filesystem::path& directory, std::string_view stem, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended, not "." + std::string: GCC 12 warns of an overlapping copy there (-Wrestrict).
    std::string name = ".";
    name.append(stem).append("-").append(randomSuffix());
    std::filesystem::path path = directory / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFile{std::move(path), UniqueFd(fd)};
    if (errno != EEXIST) fail("cannot create " + path.string());
  }
  fail("cannot create a temporary file in " + directory.string());
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef __APPLE__
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) return true;
#else
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL) {
    // A file system without that flag: a hard link fails the same way when `to` exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
  }
#endif
  if (errno == EEXIST) return false;
  fail("cannot move " + from.string() + " to " + to.string());
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void writeAll(int fd, std::string_view data, const char* what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(what);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

// Opens `path` for reading; an empty descriptor when it does not exist. Without O_NONBLOCK a
// FIFO under this name would stop us here, with the lock held, until some other program opened
// it for writing. Only a regular file is read; its size goes to `size`.
UniqueFd openRegularFile(const std::filesystem::path& path, std::size_t& size, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return fd;
    fail("cannot open " + path.string());
  }
  if (::fstat(fd.get(), &st) != 0) fail("cannot read " + path.string());
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    fail("cannot read " + path.string());
  }
  size = static_cast<std::size_t>(st.st_size);
  return fd;
}

UniqueFd openRegularFile(const std::filesystem::path& path, std::size_t& size) {
  struct stat st {};
  return openRegularFile(path, size, st);
}

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

FileIdentity identityFrom(const struct stat& st) {
#ifdef __APPLE__
  return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtimespec), nanoseconds(st.st_ctimespec)};
#else
  return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
#endif
}

// The clock the kernel stamps files with: its coarse clock where it has one.
std::int64_t fileClockNow() {
  timespec now{};
#ifdef CLOCK_REALTIME_COARSE
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  ::clock_gettime(CLOCK_REALTIME, &now);
#endif
  return nanoseconds(now);
}

// Reads `fd` to its end, handing each piece to `piece` while it returns true.
template <typename Piece>
void readPieces(const UniqueFd& fd, const std::filesystem::path& path, Piece piece) {
  // Large enough that a task file of ten thousand tasks takes a dozen reads.
  constexpr std::size_t pieceSize = 256 * 1024;
  const std::unique_ptr<char[]> buffer(new char[pieceSize]);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), pieceSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read " + path.string());
    }
    if (n == 0 || !piece(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return;
  }
}

// Appends the rest of `fd` to `contents`, reading straight into it; `size` is what fstat gave.
void appendRest(const UniqueFd& fd, const std::filesystem::path& path, std::string& contents, std::size_t size) {
  std::size_t have = contents.size();
  // One byte more than expected, so that the end usually shows in the same read.
  contents.resize(std::max(size, have) + 1);
  for (;;) {
    const ssize_t n = ::read(fd.get(), contents.data() + have, contents.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read " + path.string());
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have == contents.size()) contents.resize(have + have / 2 + 4096);  // the file grew meanwhile
  }
  contents.resize(have);
}

}  // namespace

std::optional<std::string> readFileIfExists(const std::filesystem::path& path) {
  std::size_t size = 0;
  const UniqueFd fd = openRegularFile(path, size);
  if (!fd) return std::nullopt;
  std::string contents;
  appendRest(fd, path, contents, size);
  return contents;
}

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityFrom(st);
}

FileContents readFileUnlessHolds(const std::filesystem::path& path, std::string_view known, std::string& contents,
                                 std::optional<FileIdentity>* trusted) {
  contents.clear();
  if (trusted) trusted->reset();
  // Taken before the file is examined: a write after this moment stamps the file with this time
  // or a later one.
  const std::int64_t started = fileClockNow();
  std::size_t size = 0;
  struct stat st {};
  const UniqueFd fd = openRegularFile(path, size, st);
  if (!fd) return FileContents::missing;
  const FileIdentity identity = identityFrom(st);
  if (trusted && identity.changedNs < started) *trusted = identity;
  if (size == known.size() && !known.empty()) {
    std::size_t matched = 0;
    bool same = true;
    readPieces(fd, path, [&](std::string_view piece) {
      if (piece == known.substr(matched, piece.size()) && matched + piece.size() <= known.size()) {
        matched += piece.size();
        return true;
      }
      // The first difference: what matched so far is the file's too, and the rest is read on.
      same = false;
      contents.reserve(size);
      contents.assign(known.substr(0, matched));
      contents += piece;
      return false;
    });
    if (same && matched == known.size()) return FileContents::same;
    if (same) contents.assign(known.substr(0, matched));  // shorter than it was a moment ago
  }
  appendRest(fd, path, contents, size);
  return FileContents::other;
}

void removeStaleTemporaries(const std::filesystem::path& target) {
  const std::string stem = temporaryStem(target);
  const std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    // unlink() leaves a folder of that name alone: it cannot be one of ours.
    if (isUniqueName(it->path().filename().string(), stem)) ::unlink(it->path().c_str());
  }
}

std::optional<mode_t> permissionsOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 0777;
}

void syncDirectory(const std::filesystem::path& directory) {
  UniqueFd fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail("cannot open " + directory.string());
  if (::fsync(fd.get()) != 0 && errno != EINVAL) fail("cannot sync " + directory.string());
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
  TempFile temp(path, mode);
  // The creation mode is filtered by the umask; set it exactly, still before any byte is written.
  if (::fchmod(temp.fd(), mode) != 0) fail("cannot set permissions of " + temp.path().string());
  writeAll(temp.fd(), contents, ("cannot write " + temp.path().string()).c_str());
  if (::fsync(temp.fd()) != 0) fail("cannot sync " + temp.path().string());
  temp.close();
  if (::rename(temp.path().c_str(), path.c_str()) != 0) fail("cannot replace " + path.string());
  temp.commit();
  syncDirectory(path.parent_path());
}

}  // namespace murvel
