// A complete backup of a data folder while the service runs: a consistent copy of the database
// and, beside it, every attachment file the copy names. The result is itself a data folder:
// `murvel_server --data BACKUP` serves it as it was when the copy was taken.
#pragma once

#include "server/service/AttachmentFolder.h"
#include "server/store/ServiceStore.h"

#include <cstdint>
#include <filesystem>

namespace murvel::server {

struct BackupReport {
  std::int64_t files = 0;
  std::int64_t linked = 0;  // of which hard links (the same file system)
};

/// Writes the backup into `target`, which must not exist or be an empty folder. Throws
/// std::runtime_error (for the operator) or std::system_error.
BackupReport backupDataFolder(ServiceStore& store, const AttachmentFolder& files, const std::filesystem::path& target);

}  // namespace murvel::server
