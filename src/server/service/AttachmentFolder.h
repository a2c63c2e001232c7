// The folder that holds attachment files, each under a random id (never under the name a client
// gave). A file enters by being written to a temporary file in the same folder, fsynced and
// renamed, and the rename fsynced through the folder: after a crash a file is there whole or not
// at all.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace murvel::server {

class AttachmentFolder {
 public:
  explicit AttachmentFolder(std::filesystem::path dir);

  /// A new empty file (mode 0600) for an upload to be written into.
  std::filesystem::path newTemp() const;
  /// Makes the temporary file durable under `id` (an isObjectId text). Throws std::system_error.
  void commit(const std::filesystem::path& temp, const std::string& id) const;
  /// Opens the file of `id` for reading; -1 when it is not there.
  int open(const std::string& id) const;
  /// Removes the file of `id`, if any; failures are ignored (an orphan costs only space).
  void remove(const std::string& id) const;
  /// True for a path this folder's newTemp could have made: the only temp paths commit accepts.
  bool isTemp(const std::filesystem::path& path) const;

  /// A file of the folder that this class made: a temporary or a committed file.
  struct Entry {
    std::filesystem::path path;
    std::string id;  // the committed file's id; "" for a temporary
    std::filesystem::file_time_type modified;
  };
  /// Every temporary and committed file; anything else in the folder is not ours and is left out.
  std::vector<Entry> entries() const;
  /// Removes a file that entries() listed; failures are ignored.
  void removeEntry(const Entry& entry) const;

  /// Held (shared) by an upload from the moment its file is renamed into place until its row is
  /// committed or the file removed again; held (exclusively) by the orphan sweep. A file in that
  /// window has no row yet and would look like an orphan.
  std::shared_lock<std::shared_mutex> holdForCommit() const { return std::shared_lock(commits_); }
  std::unique_lock<std::shared_mutex> holdForSweep() const { return std::unique_lock(commits_); }

 private:
  std::filesystem::path pathOf(const std::string& id) const;
  std::filesystem::path dir_;
  mutable std::shared_mutex commits_;
};

}  // namespace murvel::server
