#include "server/service/LargeObjectAttachments.h"

#include "server/service/Secrets.h"
#include "server/store/PgStore.h"

#include "core/store/Files.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <libpq/libpq-fs.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace murvel::server {

namespace {

// Big enough that a 100 MB file is a few hundred round trips, small enough to be nothing in memory.
constexpr std::size_t piece = 256 * 1024;

[[noreturn]] void failErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

[[noreturn]] void failPg(pg_conn* conn, const std::string& what) {
  std::string message = PQerrorMessage(conn);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  throw pg::Error("", what + ": " + message);
}

// An open large object; closed with its scope (a failed close in an aborted transaction is moot).
class LargeObject {
 public:
  LargeObject(pg_conn* conn, Oid oid, int mode) : conn_(conn), fd_(lo_open(conn, oid, mode)) {
    if (fd_ < 0) failPg(conn_, "lo_open");
  }
  LargeObject(const LargeObject&) = delete;
  LargeObject& operator=(const LargeObject&) = delete;
  ~LargeObject() { lo_close(conn_, fd_); }

  std::size_t read(char* data, std::size_t size) {
    const int n = lo_read(conn_, fd_, data, size);
    if (n < 0) failPg(conn_, "lo_read");
    return static_cast<std::size_t>(n);
  }

 private:
  pg_conn* conn_;
  int fd_;
};

pg::Connection& connectionOf(StoreTx& tx) { return dynamic_cast<PgStoreTx&>(tx).connection(); }

std::size_t readSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const auto n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) failErrno("read attachment");
  }
}

// Written but not yet linked, an object is claimed by a session lock on its oid, which the sweep
// tries and leaves the object alone while it is held; a crash lets go of it with the connection.
// The first key is this program's constant.
constexpr const char* claimObject = "SELECT pg_advisory_lock(1836217904, ($1::bigint)::bit(32)::int4)";
constexpr const char* unclaimObject = "SELECT pg_advisory_unlock(1836217904, ($1::bigint)::bit(32)::int4)";

// Creates a large object in the transaction open on `db` (`created` is told its oid first) and
// writes everything `fd` reads into it. Through SQL rather than libpq's large-object calls, which
// keep no SQLSTATE: a full disk (53100) must be told from any other failure.
Oid writeObject(pg::Connection& db, int fd, const std::function<void(Oid)>& created = {}) {
  const auto oid = static_cast<Oid>(db.run("SELECT lo_create(0)").integer(0, 0));
  if (created) created(oid);
  std::vector<char> buffer(piece);
  std::int64_t at = 0;
  while (const std::size_t n = readSome(fd, buffer.data(), buffer.size())) {
    db.runWithBytes("SELECT lo_put($1, $2, $3)", pg::Params().add(static_cast<std::int64_t>(oid)).add(at),
                    std::string_view(buffer.data(), n));
    at += static_cast<std::int64_t>(n);
  }
  return oid;
}

// Links the object to its attachment row, in the write transaction that inserted the row.
void linkObject(pg::Connection& db, const std::string& id, Oid oid) {
  const auto linked = db.run(
      "UPDATE attachments SET content = $2 WHERE id = $1 AND content IS NULL "
      "AND EXISTS (SELECT 1 FROM pg_largeobject_metadata WHERE oid = $2) RETURNING 1",
      pg::Params().add(id).add(static_cast<std::int64_t>(oid)));
  if (linked.rows() != 1)
    throw std::logic_error("no attachment row " + id + " without a content, or no large object " + std::to_string(oid));
}

// The object is written and committed in a transaction of its own on a connection aside, before
// the write transaction: every other writer goes on meanwhile, however large the file. Dropped
// unkept, the object goes again.
class IncomingObject final : public AttachmentStore::Incoming {
 public:
  IncomingObject(PgStore& store, std::string id) : lease_(store.aside().take()), id_(std::move(id)) {}
  IncomingObject(const IncomingObject&) = delete;
  IncomingObject& operator=(const IncomingObject&) = delete;
  ~IncomingObject() override {
    // Whatever fails here is the sweep's to finish; a lost connection has let go of the claim.
    try {
      if (committed_ && !kept_) lease_->run("SELECT lo_unlink($1)", pg::Params().add(oidText()));
      if (claimed_) lease_->run(unclaimObject, pg::Params().add(oidText()));
    } catch (const std::exception&) {
    }
  }

  /// Writes the object from `temp` and commits it, claimed.
  void write(const std::filesystem::path& temp) {
    const UniqueFd file(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) failErrno("open " + temp.string());
    pg::Connection& db = *lease_;
    if (!db.alive()) db.reconnect();
    db.exec("BEGIN");
    try {
      writeObject(db, file.get(), [&](Oid oid) {
        oid_ = oid;
        db.run(claimObject, pg::Params().add(oidText()));
        claimed_ = true;
      });
      db.exec("COMMIT");
      committed_ = true;
    } catch (const std::exception&) {
      // The object goes with the transaction; the claim, a session's, stays until let go.
      try {
        db.exec("ROLLBACK");
      } catch (const std::exception&) {
      }
      throw;
    }
  }

  void join(StoreTx& tx) override { linkObject(connectionOf(tx), id_, oid_); }
  void keep() override { kept_ = true; }

 private:
  std::string oidText() const { return std::to_string(oid_); }

  ConnectionPool<pg::Connection>::Lease lease_;
  std::string id_;
  Oid oid_ = InvalidOid;
  bool claimed_ = false;
  bool committed_ = false;
  bool kept_ = false;
};

}  // namespace

void storeContent(pg::Connection& db, const std::string& id, int fd) { linkObject(db, id, writeObject(db, fd)); }

LargeObjectAttachments::LargeObjectAttachments(std::filesystem::path spool, std::filesystem::path earlierFiles)
    : spool_(spool), spoolDir_(std::move(spool)), earlierFiles_(std::move(earlierFiles)) {}

std::unique_ptr<AttachmentStore::Incoming> LargeObjectAttachments::receive(ServiceStore& store,
                                                                           const std::filesystem::path& temp,
                                                                           const std::string& id) {
  auto incoming = std::make_unique<IncomingObject>(dynamic_cast<PgStore&>(store), id);
  incoming->write(temp);
  return incoming;
}

int LargeObjectAttachments::spoolFile() const {
  // Unnamed from the start where the file system allows: nothing is left behind by a crash.
  const int fd = ::open(spoolDir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) failErrno("open spool file");
  const auto path = spool_.newTemp();
  const int named = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  const int openError = errno;
  ::unlink(path.c_str());
  if (named < 0) throw std::system_error(openError, std::generic_category(), "open " + path.string());
  return named;
}

int LargeObjectAttachments::open(StoreTx& tx, const std::string& id) {
  if (!isObjectId(id)) return -1;
  pg::Connection& db = connectionOf(tx);
  const auto found = db.run("SELECT content FROM attachments WHERE id = $1", pg::Params().add(id));
  if (found.rows() != 1) return -1;
  if (found.isNull(0, 0)) return ::open((earlierFiles_ / id).c_str(), O_RDONLY | O_CLOEXEC);
  UniqueFd copy(spoolFile());
  LargeObject object(db.handle(), static_cast<Oid>(found.integer(0, 0)), INV_READ);
  std::vector<char> buffer(piece);
  while (const std::size_t n = object.read(buffer.data(), buffer.size()))
    writeAll(copy.get(), std::string_view(buffer.data(), n), "write spool file");
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) failErrno("seek spool file");
  return copy.release();
}

void LargeObjectAttachments::removed(const std::vector<std::string>& ids) {
  // The database unlinked the objects with the rows; a file from before they moved in goes now.
  for (const std::string& id : ids) {
    if (!isObjectId(id)) continue;
    std::error_code ignored;
    std::filesystem::remove(earlierFiles_ / id, ignored);
  }
}

ContentSweep LargeObjectAttachments::sweep(ServiceStore& store, std::chrono::seconds grace) {
  ContentSweep report;
  const auto oldest = std::filesystem::file_time_type::clock::now() - grace;
  for (const auto& entry : spool_.entries()) {
    if (entry.id.empty() && entry.modified <= oldest) {
      spool_.removeEntry(entry);
      ++report.temporaries;
    }
  }
  // An object no row names was written by an upload that is still on its way to the write
  // transaction (and holds its claim), or by one that crashed or failed before it could remove it,
  // or lost its row round the trigger (a TRUNCATE, a hand-made restore). In a write transaction,
  // so that no object is linked while this runs. Objects of other roles are not this service's
  // and stay. (OFFSET 0 keeps the claims from being tried on objects that a row names.)
  store.write([&](StoreTx& tx) {
    report.orphans = connectionOf(tx)
                         .run("SELECT lo_unlink(o.oid) FROM (SELECT m.oid FROM pg_largeobject_metadata m "
                              "WHERE m.lomowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) "
                              "AND NOT EXISTS (SELECT 1 FROM attachments a WHERE a.content = m.oid) OFFSET 0) o "
                              "WHERE pg_try_advisory_xact_lock(1836217904, (o.oid::bigint)::bit(32)::int4)")
                         .rows();
  });
  return report;
}

std::int64_t LargeObjectAttachments::backup(ServiceStore&, const std::filesystem::path&) {
  throw std::runtime_error("a PostgreSQL database, attachments included, is backed up with pg_dump, not by murvel_server");
}

}  // namespace murvel::server
