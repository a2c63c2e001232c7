/*
 * Keeps attachment files in one private folder and tells its own files from others purely by name:
 * a temporary is a prefix, an object id and a suffix, a committed file is the bare id. An upload
 * takes a path from newTemp, is written by the caller, and becomes visible under its id through
 * commit. Reading, listing and removing apply the same name test, so foreign files are left alone.
 */
#include "server/service/AttachmentFolder.h"

#include "server/service/Secrets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace murvel::server {

namespace {

constexpr std::string_view tempPrefix = "upload-";
constexpr std::string_view tempSuffix = ".part";

[[noreturn]] void failErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Serves files and folders alike; for a folder the caller adds O_DIRECTORY, and the fsync then
// covers its entries rather than any contents.
void syncPath(const std::filesystem::path& path, int flags) {
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.get() < 0) failErrno("open " + path.string());
  if (::fsync(fd.get()) != 0) failErrno("fsync " + path.string());
}

}  // namespace

AttachmentFolder::AttachmentFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

std::filesystem::path AttachmentFolder::newTemp() const {
  for (;;) {
    const auto path = dir_ / (std::string(tempPrefix) + newObjectId() + std::string(tempSuffix));
    // O_EXCL makes an existing name an error instead of opening another upload's file; the loop
    // then tries a fresh id, while other errors throw.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) failErrno("create " + path.string());
  }
}

bool AttachmentFolder::isTemp(const std::filesystem::path& path) const {
  // The comparison is of path text, so the same folder spelled differently does not match.
  if (path.parent_path() != dir_) return false;
  const std::string name = path.filename().string();
  // That is 7 + 32 + 5 = 44 characters; with the length fixed, the substr below covers exactly the
  // id.
  if (name.size() != tempPrefix.size() + 32 + tempSuffix.size()) return false;
  if (!name.starts_with(tempPrefix) || !name.ends_with(tempSuffix)) return false;
  return isObjectId(std::string_view(name).substr(tempPrefix.size(), 32));
}

std::filesystem::path AttachmentFolder::pathOf(const std::string& id) const {
  if (!isObjectId(id)) throw std::invalid_argument("not an attachment id");
  return dir_ / id;
}

void AttachmentFolder::commit(const std::filesystem::path& temp, const std::string& id) const {
  const auto target = pathOf(id);
  // The contents must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file. The folder's fsync afterwards makes the new name itself durable.
  syncPath(temp, O_RDONLY);
  if (::rename(temp.c_str(), target.c_str()) != 0) failErrno("rename " + temp.string());
  syncPath(dir_, O_RDONLY | O_DIRECTORY);
}

int AttachmentFolder::open(const std::string& id) const {
  // Tested here because pathOf throws on a malformed id, while this call reports it as -1, like a
  // missing file.
  if (!isObjectId(id)) return -1;
  return ::open(pathOf(id).c_str(), O_RDONLY | O_CLOEXEC);
}

std::vector<AttachmentFolder::Entry> AttachmentFolder::entries() const {
  std::vector<Entry> found;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& item : std::filesystem::directory_iterator(dir_, ec)) {
    const auto name = item.path().filename().string();
    const bool temp = isTemp(item.path());
    if (!temp && !isObjectId(name)) continue;
    std::error_code statError;
    const auto modified = item.last_write_time(statError);
    if (statError) continue;  // gone meanwhile
    found.push_back(Entry{item.path(), temp ? std::string() : name, modified});
  }
  return found;
}

void AttachmentFolder::removeEntry(const Entry& entry) const {
  if (entry.path.parent_path() != dir_) return;
  std::error_code ignored;
  std::filesystem::remove(entry.path, ignored);
}

void AttachmentFolder::remove(const std::string& id) const {
  if (!isObjectId(id)) return;
  std::error_code ignored;
  std::filesystem::remove(pathOf(id), ignored);
}

}  // namespace murvel::server
