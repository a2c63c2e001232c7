// The folder that holds attachment files, each under a random id (never under the name a client
// gave). A file enters by being written to a temporary file in the same folder, fsynced and
// renamed, and the rename fsynced through the folder: after a crash a file is there whole or not
// at all.
#pragma once

#include <filesystem>
#include <string>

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

 private:
  std::filesystem::path pathOf(const std::string& id) const;
  std::filesystem::path dir_;
};

}  // namespace murvel::server
