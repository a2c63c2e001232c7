// Files are immutable once committed, so a hard link is as good as a copy and costs nothing on
// the same file system. The order closes the races with a running service:
// 1. every committed file present now is linked first: one whose task is deleted later still
//    has its link, whatever the database copy says;
// 2. the database is copied in one read snapshot;
// 3. files committed between 1 and 2 are linked now;
// 4. links the copy does not name (deleted before the snapshot, or never committed) are dropped.
// A file named by the copy and gone before step 3 was committed and deleted within that short
// window; the backup then fails rather than hold a row without its file.
#include "server/service/Backup.h"

#include "server/store/SqliteStore.h"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace murvel::server {

namespace {

namespace fs = std::filesystem;

void makePrivateFolder(const fs::path& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

// True for a hard link, false for a copy.
bool linkOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (!ec) return true;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  return false;
}

std::unordered_map<std::string, fs::path> committedFiles(const AttachmentFolder& files) {
  std::unordered_map<std::string, fs::path> found;
  for (const auto& entry : files.entries()) {
    if (!entry.id.empty()) found.emplace(entry.id, entry.path);
  }
  return found;
}

}  // namespace

namespace {

BackupReport writeBackup(ServiceStore& store, const AttachmentFolder& files, const fs::path& target) {
  const fs::path copies = target / "attachments";
  makePrivateFolder(target);
  makePrivateFolder(copies);

  std::unordered_map<std::string, bool> linked;  // id → a hard link (not a copy)
  for (const auto& [id, path] : committedFiles(files)) {
    std::error_code gone;
    if (fs::exists(path, gone)) linked.emplace(id, linkOrCopy(path, copies / id));
  }

  const fs::path database = target / "murvel.db";
  store.backupTo(database);
  std::unordered_set<std::string> named;
  {
    SqliteStore copy(database, 1);
    copy.read([&](StoreTx& tx) {
      for (std::string& id : tx.attachmentIds()) named.insert(std::move(id));
    });
  }

  const auto present = committedFiles(files);
  for (const std::string& id : named) {
    if (linked.contains(id)) continue;
    const auto found = present.find(id);
    if (found == present.end())
      throw std::runtime_error("файл вложения " + id + " удалён во время копирования: запустите backup ещё раз");
    linked.emplace(id, linkOrCopy(found->second, copies / id));
  }
  BackupReport report;
  for (const auto& [id, hard] : linked) {
    if (!named.contains(id)) {
      fs::remove(copies / id);
    } else {
      ++report.files;
      report.linked += hard ? 1 : 0;
    }
  }
  return report;
}

}  // namespace

BackupReport backupDataFolder(ServiceStore& store, const AttachmentFolder& files, const fs::path& target) {
  if (fs::exists(target) && !(fs::is_directory(target) && fs::is_empty(target)))
    throw std::runtime_error("папка копии " + target.string() + " уже существует и не пуста");
  try {
    return writeBackup(store, files, target);
  } catch (...) {
    // The folder was empty or absent: a half-made backup must not pass for a whole one.
    std::error_code ignored;
    fs::remove_all(target, ignored);
    throw;
  }
}

}  // namespace murvel::server
