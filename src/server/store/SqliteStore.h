// The embedded engine: one SQLite database in WAL mode with synchronous=FULL (a 2xx reply must
// survive a power cut), one writer connection used under a lock with BEGIN IMMEDIATE (a deferred
// transaction that later wants to write fails with SQLITE_BUSY instead of waiting), and a small
// pool of read-only connections that read in parallel with the writer.
#pragma once

#include "server/store/CommitWatch.h"
#include "server/store/ConnectionPool.h"
#include "server/store/ServiceStore.h"
#include "server/store/Sqlite.h"

#include <mutex>

namespace murvel::server {

class SqliteStore final : public ServiceStore {
 public:
  /// Opens or creates the database and brings its schema up to date. Throws sqlite::Error, or
  /// std::runtime_error for a database written by a newer version of the service. The log is
  /// left as it is: see prepareLogForServing.
  SqliteStore(const std::filesystem::path& file, unsigned readers);
  ~SqliteStore() override;

  void read(const std::function<void(StoreTx&)>& work) override;
  void lookup(const std::function<void(StoreTx&)>& work) override;
  void write(const std::function<void(StoreTx&)>& work) override;
  void backupTo(const std::filesystem::path& file) override;
  /// Other processes' commits are heard within half a second, as a change that may concern
  /// everyone (CommitWatch).
  void hearOtherInstances(OutsideChangeSink heard) override;

  /// The schema version this build writes.
  static int schemaVersion();

 private:
  std::filesystem::path file_;
  std::mutex writeMutex_;
  sqlite::Connection writer_;
  // Readers map the file, so that a large read (a sync of thousands of tasks) takes its pages
  // straight from the page cache. A read after any write drops and remakes that mapping, which
  // costs a TLB shootdown across the CPUs: too much for the session lookup of every request,
  // which reads a few pages and so has connections of its own that read them with pread.
  ConnectionPool<sqlite::Connection> readers_;
  ConnectionPool<sqlite::Connection> lookups_;
  std::mutex watchMutex_;
  std::unique_ptr<CommitWatch> watch_;  // last: its thread uses the writer
};

/// Gives the log of the database `file` (in WAL mode) its working length where the disk has room
/// for it (sqlite::lengthenLog): for the running service, never for a command run once (invite,
/// backup, delete-user), which on a nearly full disk must still work. False when it was left as
/// it was.
bool prepareLogForServing(const std::filesystem::path& file);

/// Brings a writable connection's schema to the newest version, one step per transaction.
void migrate(sqlite::Connection& db);

}  // namespace murvel::server
