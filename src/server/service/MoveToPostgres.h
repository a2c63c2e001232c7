// Moving an embedded deployment (a data folder: murvel.db and attachments/) into an empty
// PostgreSQL database, for a service that outgrows one machine. Every row keeps its values
// (ids, sequence numbers, time stamps, the hashes of sessions and invitations), so clients and
// their tokens go on as before and a sync with after=N sees neither a gap nor a repeat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace murvel::server {

struct MoveReport {
  std::int64_t users = 0, sessions = 0, invites = 0, contacts = 0, tasks = 0, history = 0, attachments = 0;
  std::int64_t bytes = 0;  // of the attachments' contents
  std::int64_t seq = 0;    // the sequence counter, as it was
  /// "пользователей 3, сеансов 4, …" for the operator.
  std::string text() const;
};

/// Copies the data folder `dataDir` into the database at `url` in one transaction. The folder is
/// only read. Throws std::runtime_error, with nothing written, for a folder that is not a
/// Murvel data folder or was written by a newer version, for a target that holds anything, and
/// for any failure on the way (the transaction is rolled back). No message holds the URL's
/// password.
MoveReport moveToPostgres(const std::filesystem::path& dataDir, const std::string& url);

}  // namespace murvel::server
