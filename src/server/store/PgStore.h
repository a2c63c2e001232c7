// The scale-out engine: one PostgreSQL database that any number of service instances share.
//
// Writers run one after another across every instance: a write transaction first locks the
// sequence counter's row and holds it until it commits. That keeps what the embedded engine
// promises: the sequence number is taken inside the transaction, so commit order is sequence
// order and a client that has seen N can never later be shown a change numbered below N (a
// PostgreSQL SEQUENCE would hand out numbers outside the transaction, and a slower transaction
// with a smaller number could commit after a faster one with a larger number); and a write
// reads the rows it changes with no other writer in between, so no update is lost. Reads run in
// parallel on a small pool of connections, each in one REPEATABLE READ snapshot.
#pragma once

#include "server/store/ConnectionPool.h"
#include "server/store/Pg.h"
#include "server/store/PgChangeListener.h"
#include "server/store/ServiceStore.h"

#include <memory>
#include <mutex>
#include <string>

namespace murvel::server {

/// A transaction of this engine, for the modules that keep their own data beside the service's
/// rows in the same transaction (attachment contents as large objects).
class PgStoreTx : public StoreTx {
 public:
  virtual pg::Connection& connection() = 0;
};

class PgStore final : public ServiceStore {
 public:
  /// Connects to `url` ("postgresql://…"), brings the schema up to date and opens `readers`
  /// read connections beside the writer's. Throws pg::Error, or std::runtime_error for a database
  /// written by a newer version of the service or not in UTF-8.
  PgStore(const std::string& url, unsigned readers);

  void read(const std::function<void(StoreTx&)>& work) override;
  void write(const std::function<void(StoreTx&)>& work) override;
  /// Refused: a PostgreSQL database is copied with the engine's own tools (pg_dump).
  void backupTo(const std::filesystem::path& file) override;
  /// Through a connection of its own that LISTENs (PgChangeListener).
  void hearOtherInstances(OutsideChangeSink heard) override;
  /// Connections beside the writer's and the readers', opened on first use, for work that must
  /// not hold the writers' queue (writing a large object before the short transaction that links
  /// it). Their transactions are the taker's; a connection lost meanwhile is the taker's to reopen.
  ConnectionPool<pg::Connection>& aside();

  /// The schema version this build writes.
  static int schemaVersion();

 private:
  std::string url_;
  // Tags this store's notices, so that its own listener can drop their echo.
  std::string origin_;
  std::mutex writeMutex_;
  pg::Connection writer_;
  ConnectionPool<pg::Connection> readers_;
  std::once_flag asideOpened_;
  ConnectionPool<pg::Connection> aside_;
  std::mutex listenerMutex_;
  std::unique_ptr<PgChangeListener> listener_;
};

/// Brings the database's schema to the newest version in one transaction, under an advisory lock
/// so that instances starting together apply each step once.
void migrate(pg::Connection& db);
/// Gives every account the key and skeleton of its name by the rules of UserName.h, in the
/// connection's transaction; the same result however often it runs.
void keyUserNames(pg::Connection& db);

}  // namespace murvel::server
