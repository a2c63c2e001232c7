// Attachment contents as PostgreSQL large objects, so that every instance on the database serves
// every file and one pg_dump holds the whole deployment. A content is written in pieces (lo_put,
// whose failures keep their SQLSTATE), in a transaction of its own on a connection aside, and only then
// linked by the short write transaction that inserts its row: a 100 MB file holds up no other
// writer. Until it is linked the uploader's session holds a lock on the object, and the sweep
// leaves it alone; what a failed or crashed upload leaves unlinked goes at the next sweep. The
// database unlinks a content in the transaction that deletes its row.
//
// Downloads are copied, in pieces, into an unnamed file of the local spool folder inside the
// read transaction that found the row, and served from there: the client is never served
// straight from the database, so a slow reader holds no connection and no snapshot open.
#pragma once

#include "server/service/AttachmentFolder.h"
#include "server/service/AttachmentStore.h"
#include "server/store/Pg.h"

#include <cstdint>

namespace murvel::server {

class LargeObjectAttachments final : public AttachmentStore {
 public:
  /// `spool`: the local folder for uploads in flight and downloads being served. `earlierFiles`:
  /// where a PostgreSQL deployment kept its files before they moved into the database; those
  /// still there are read and removed from it.
  LargeObjectAttachments(std::filesystem::path spool, std::filesystem::path earlierFiles);

  std::filesystem::path newTemp() const override { return spool_.newTemp(); }
  bool isTemp(const std::filesystem::path& path) const override { return spool_.isTemp(path); }
  std::unique_ptr<Incoming> receive(ServiceStore& store, const std::filesystem::path& temp,
                                    const std::string& id) override;
  int open(StoreTx& tx, const std::string& id) override;
  void removed(const std::vector<std::string>& ids) override;
  ContentSweep sweep(ServiceStore& store, std::chrono::seconds grace) override;
  /// Refused: pg_dump copies the database, large objects included.
  std::int64_t backup(ServiceStore& store, const std::filesystem::path& target) override;

 private:
  int spoolFile() const;

  AttachmentFolder spool_;
  std::filesystem::path spoolDir_;
  std::filesystem::path earlierFiles_;
};

/// Writes everything `fd` reads into a new large object, in the transaction open on `db`, and
/// links it to the attachment row `id` (a move of a whole deployment in one transaction).
void storeContent(pg::Connection& db, const std::string& id, int fd);

}  // namespace murvel::server
