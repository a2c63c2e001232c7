// The layer that gathers the log's writes: whatever it holds back, another connection never reads
// a commit late or wrong, and a transaction larger than the hold, spilled halfway and read back
// before it ends, or rolled back, leaves the database exactly as plain SQLite would. A log given
// its full length keeps every frame already in it, and a crash image of it recovers them all.
// A store closed beside another leaves the other's log alone; the last one leaves one file.
#include "server/store/Sqlite.h"
#include "server/store/SqliteStore.h"
#include "server/store/WalWriteBuffer.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

namespace murvel::server::testing {
namespace {

using sqlite::Connection;
using sqlite::Use;
using murvel::testing::TempDir;
using murvel::testing::TmpfsMount;

std::int64_t count(Connection& db) {
  Use q(db.cached("SELECT count(*) FROM t"));
  q->step();
  return q->integer(0);
}

std::string valueOf(Connection& db, std::int64_t id) {
  Use q(db.cached("SELECT v FROM t WHERE id = ?"));
  q->bind(1, id);
  return q->step() ? q->text(0) : std::string();
}

std::string integrity(Connection& db) {
  Use q(db.cached("PRAGMA integrity_check"));
  q->step();
  return q->text(0);
}

Connection openWriter(const std::filesystem::path& file, const char* synchronous) {
  Connection db(file, /*readOnly=*/false, /*create=*/true, sqlite::walWriteBufferVfs());
  db.exec("PRAGMA journal_mode = WAL");
  db.exec(synchronous);
  db.exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  return db;
}

std::string rowText(int i, std::size_t size) { return std::to_string(i) + std::string(size, 'x'); }

// NORMAL does not sync at a commit: there only the barrier before the log's index is updated
// sends the held frames. Enough commits pass for the log to be checkpointed and begun again.
TEST(WalWriteBuffer, AnotherConnectionReadsEveryCommitAtOnce) {
  for (const char* synchronous : {"PRAGMA synchronous = FULL", "PRAGMA synchronous = NORMAL"}) {
    SCOPED_TRACE(synchronous);
    TempDir dir;
    Connection writer = openWriter(dir / "db", synchronous);
    Connection reader(dir / "db", /*readOnly=*/true, /*create=*/false);
    for (int i = 1; i <= 700; ++i) {
      writer.exec("BEGIN IMMEDIATE");
      {
        Use insert(writer.cached("INSERT INTO t (id, v) VALUES (?, ?)"));
        insert->bind(1, std::int64_t{i}).bind(2, rowText(i, 2500));
        insert->run();
      }
      writer.exec("COMMIT");
      ASSERT_EQ(count(reader), i);
      ASSERT_EQ(valueOf(reader, i), rowText(i, 2500));
    }
    EXPECT_EQ(integrity(reader), "ok");
  }
}

TEST(WalWriteBuffer, LargeSpilledAndRolledBackTransactionsLeaveWhatPlainSqliteWould) {
  TempDir dir;
  {
    Connection writer = openWriter(dir / "db", "PRAGMA synchronous = FULL");
    Connection reader(dir / "db", /*readOnly=*/true, /*create=*/false);
    // A small cache makes the transaction spill pages into the log before it commits, then
    // read them back and write them again.
    writer.exec("PRAGMA cache_size = 20");
    writer.exec("BEGIN IMMEDIATE");
    for (int i = 1; i <= 1500; ++i) {
      Use insert(writer.cached("INSERT INTO t (id, v) VALUES (?, ?)"));
      insert->bind(1, std::int64_t{i}).bind(2, rowText(i, 3000));
      insert->run();
    }
    writer.exec("UPDATE t SET v = 'changed ' || id WHERE id % 3 = 0");
    writer.exec("COMMIT");
    EXPECT_EQ(count(reader), 1500);
    EXPECT_EQ(valueOf(reader, 9), "changed 9");
    EXPECT_EQ(valueOf(reader, 10), rowText(10, 3000));

    writer.exec("BEGIN IMMEDIATE");
    writer.exec("DELETE FROM t WHERE id > 100");
    writer.exec("INSERT INTO t (id, v) SELECT id + 5000, v FROM t");
    writer.exec("ROLLBACK");
    EXPECT_EQ(count(reader), 1500);
    EXPECT_EQ(count(writer), 1500);
    EXPECT_EQ(integrity(writer), "ok");
  }
  // Reopened without the layer, from the file alone.
  Connection plain(dir / "db", /*readOnly=*/false, /*create=*/false);
  EXPECT_EQ(count(plain), 1500);
  EXPECT_EQ(valueOf(plain, 1500), "changed 1500");
  EXPECT_EQ(integrity(plain), "ok");
}

void insertRows(Connection& db, int from, int to) {
  for (int i = from; i <= to; ++i) {
    db.exec("BEGIN IMMEDIATE");
    {
      Use insert(db.cached("INSERT INTO t (id, v) VALUES (?, ?)"));
      insert->bind(1, std::int64_t{i}).bind(2, rowText(i, 100));
      insert->run();
    }
    db.exec("COMMIT");
  }
}

TEST(WalWriteBuffer, ALengthenedLogKeepsItsFramesAndRecoversFromACrashImage) {
  TempDir dir;
  // Another writer's frames, not yet checkpointed, are in the log when it is lengthened.
  Connection other(dir / "db", /*readOnly=*/false, /*create=*/true);
  other.exec("PRAGMA journal_mode = WAL");
  other.exec("PRAGMA wal_autocheckpoint = 0");
  other.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  insertRows(other, 1, 50);
  const auto before = std::filesystem::file_size(dir / "db-wal");

  Connection writer = openWriter(dir / "db", "PRAGMA synchronous = FULL");
  writer.exec("PRAGMA wal_autocheckpoint = 0");
  ASSERT_TRUE(sqlite::lengthenLog(writer.raw()));
  EXPECT_GT(std::filesystem::file_size(dir / "db-wal"), before + 4'000'000);
  insertRows(writer, 51, 100);
  EXPECT_EQ(count(other), 100);
  EXPECT_EQ(valueOf(other, 7), rowText(7, 100));

  // What a crash of both would leave: the files as they are, nothing checkpointed.
  std::filesystem::create_directory(dir / "image");
  std::filesystem::copy_file(dir / "db", dir / "image" / "db");
  std::filesystem::copy_file(dir / "db-wal", dir / "image" / "db-wal");
  Connection recovered(dir / "image" / "db", /*readOnly=*/false, /*create=*/false);
  EXPECT_EQ(count(recovered), 100);
  EXPECT_EQ(valueOf(recovered, 100), rowText(100, 100));
  EXPECT_EQ(integrity(recovered), "ok");
}

// The disk fills up under a commit: its frames cannot be written, and the commit fails, whatever
// `synchronous` says (with NORMAL nothing syncs the log at a commit). No other connection ever
// sees it, and once there is room again the next commit goes through whole.
TEST(WalWriteBuffer, ACommitWhoseFramesCannotBeWrittenFailsWhateverSynchronousSays) {
  for (const char* synchronous : {"PRAGMA synchronous = FULL", "PRAGMA synchronous = NORMAL"}) {
    SCOPED_TRACE(synchronous);
    TempDir dir;
    const auto folder = dir / "disk";
    std::filesystem::create_directory(folder);
    std::string why;
    const auto disk = TmpfsMount::tryMount(folder, 1 << 20, why);
    if (!disk) GTEST_SKIP() << why;
    Connection writer = openWriter(folder / "db", synchronous);
    Connection reader(folder / "db", /*readOnly=*/true, /*create=*/false);
    insertRows(writer, 1, 10);
    ASSERT_EQ(count(reader), 10);

    disk->fill();
    int failure = SQLITE_OK;
    try {
      writer.exec("BEGIN IMMEDIATE");
      {
        Use insert(writer.cached("INSERT INTO t (id, v) VALUES (?, ?)"));
        insert->bind(1, std::int64_t{11}).bind(2, rowText(11, 2500));
        insert->run();
      }
      writer.exec("COMMIT");
    } catch (const sqlite::Error& e) {
      failure = e.code() & 0xff;
      try {
        writer.exec("ROLLBACK");
      } catch (const sqlite::Error&) {
        // SQLite rolled back already.
      }
    }
    EXPECT_EQ(failure, SQLITE_FULL);
    EXPECT_EQ(count(reader), 10);
    EXPECT_EQ(valueOf(reader, 11), "");

    disk->unfill();
    insertRows(writer, 12, 13);
    EXPECT_EQ(count(reader), 12);
    EXPECT_EQ(valueOf(reader, 13), rowText(13, 100));
    EXPECT_EQ(integrity(reader), "ok");
  }
}

TEST(WalWriteBuffer, AStoreClosedBesideARunningOneLeavesItsLogAndTheLastLeavesOneFile) {
  TempDir dir;
  const auto file = dir / "murvel.db";
  const auto log = dir / "murvel.db-wal";
  auto running = std::make_unique<SqliteStore>(file, 1);
  ASSERT_TRUE(prepareLogForServing(file));
  const auto length = std::filesystem::file_size(log);
  EXPECT_GT(length, 4'000'000u);
  { SqliteStore command(file, 1); }  // a `murvel_server` command beside the running service
  EXPECT_EQ(std::filesystem::file_size(log), length);
  running.reset();
  EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace murvel::server::testing
