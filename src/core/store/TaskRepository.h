// The task file on disk: where it lives, and every read and change of it under the lock file.
#pragma once

#include <filesystem>

namespace murvel {

class TaskRepository {
 public:
  /// The data directory: MURVEL_DATA_DIR when set and not empty (a leading "~" is the home
  /// directory; a relative path is taken from the working directory), else
  /// $XDG_DATA_HOME/Murvel, else ~/.local/share/Murvel (~/Library/Application Support/Murvel on
  /// macOS).
  static std::filesystem::path defaultDirectory();

  /// Creates the directory with its parents; a failure shows up at the first write.
  explicit TaskRepository(std::filesystem::path directory);

  const std::filesystem::path& directory() const { return directory_; }
  const std::filesystem::path& fileURL() const { return fileURL_; }
  const std::filesystem::path& lockURL() const { return lockURL_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path fileURL_;
  std::filesystem::path lockURL_;
};

}  // namespace murvel
