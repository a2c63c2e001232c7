// Where attachment contents live, behind one seam so that the service never asks which engine it
// runs on: files in the data folder beside the embedded database (FolderAttachments), or large
// objects inside the PostgreSQL database that every instance reaches (LargeObjectAttachments).
// Either way an upload is first streamed into a local temporary file while its body arrives,
// and a download is handed to the HTTP layer as a local descriptor: no content is ever held in
// memory whole, and a slow client never holds a database connection.
#pragma once

#include "server/store/ServiceStore.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace murvel::server {

/// What one housekeeping pass over the contents removed.
struct ContentSweep {
  std::int64_t temporaries = 0;  // uploads cut off before they were stored
  std::int64_t orphans = 0;      // contents that no attachment row names
};

class AttachmentStore {
 public:
  virtual ~AttachmentStore() = default;

  /// A new empty local file (mode 0600) for an upload to be written into.
  virtual std::filesystem::path newTemp() const = 0;
  /// True for a path newTemp could have made: the only files an upload may be stored from.
  virtual bool isTemp(const std::filesystem::path& path) const = 0;

  /// An upload on its way in, tied to the write transaction that inserts its row: made before
  /// that transaction, joined inside it, kept after it commits. Dropped unkept, whatever it
  /// stored is gone again.
  class Incoming {
   public:
    virtual ~Incoming() = default;
    /// Inside the write transaction, after the attachment's row was inserted.
    virtual void join(StoreTx& tx) = 0;
    /// The transaction committed.
    virtual void keep() = 0;
  };
  /// Starts storing the complete temporary `temp` as the content of attachment `id` of `store`.
  /// Slow work (syncing a file, writing a large object) happens here, outside the writers' queue.
  virtual std::unique_ptr<Incoming> receive(ServiceStore& store, const std::filesystem::path& temp,
                                            const std::string& id) = 0;

  /// The content of attachment `id`, read inside the transaction `tx` that found its row, as a
  /// descriptor at offset 0 that the caller owns; -1 when there is none.
  virtual int open(StoreTx& tx, const std::string& id) = 0;
  /// The rows of `ids` were deleted by a transaction that has committed.
  virtual void removed(const std::vector<std::string>& ids) = 0;

  /// Removes leftover temporaries older than `grace` and contents no row names.
  virtual ContentSweep sweep(ServiceStore& store, std::chrono::seconds grace) = 0;
  /// A complete backup of the deployment into the new folder `target`; the number of files.
  virtual std::int64_t backup(ServiceStore& store, const std::filesystem::path& target) = 0;
};

/// The contents of the deployment: the folder `dataDir`/attachments for the embedded database,
/// large objects (spooled through `dataDir`/spool) when `database` is a PostgreSQL URL.
std::unique_ptr<AttachmentStore> openAttachmentStore(const std::filesystem::path& dataDir, const std::string& database);

}  // namespace murvel::server
