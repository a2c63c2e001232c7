#include "server/service/LargeObjectAttachments.h"

#include "server/service/Secrets.h"
#include "server/store/PgStore.h"

#include "core/store/Files.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <libpq/libpq-fs.h>
#include <unistd.h>

#include <cerrno>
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

  void write(const char* data, std::size_t size) {
    if (lo_write(conn_, fd_, data, size) != static_cast<int>(size)) failPg(conn_, "lo_write");
  }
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

class IncomingObject final : public AttachmentStore::Incoming {
 public:
  IncomingObject(std::filesystem::path temp, std::string id) : temp_(std::move(temp)), id_(std::move(id)) {}
  void join(StoreTx& tx) override {
    const UniqueFd file(::open(temp_.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) failErrno("open " + temp_.string());
    storeContent(connectionOf(tx), id_, file.get());
  }
  // The object lives and dies with the transaction: nothing to keep or undo here.
  void keep() override {}

 private:
  std::filesystem::path temp_;
  std::string id_;
};

}  // namespace

void storeContent(pg::Connection& db, const std::string& id, int fd) {
  pg_conn* conn = db.handle();
  const Oid oid = lo_creat(conn, INV_READ | INV_WRITE);
  if (oid == InvalidOid) failPg(conn, "lo_creat");
  {
    LargeObject object(conn, oid, INV_WRITE);
    std::vector<char> buffer(piece);
    while (const std::size_t n = readSome(fd, buffer.data(), buffer.size())) object.write(buffer.data(), n);
  }
  const auto linked = db.run("UPDATE attachments SET content = $2 WHERE id = $1 AND content IS NULL RETURNING 1",
                             pg::Params().add(id).add(static_cast<std::int64_t>(oid)));
  if (linked.rows() != 1) throw std::logic_error("storeContent: no attachment row " + id + " without a content");
}

LargeObjectAttachments::LargeObjectAttachments(std::filesystem::path spool, std::filesystem::path earlierFiles)
    : spool_(spool), spoolDir_(std::move(spool)), earlierFiles_(std::move(earlierFiles)) {}

std::unique_ptr<AttachmentStore::Incoming> LargeObjectAttachments::receive(const std::filesystem::path& temp,
                                                                           const std::string& id) {
  return std::make_unique<IncomingObject>(temp, id);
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
  // An object is created in the transaction that links it, so none should ever be unnamed; one
  // is only if a row went round the trigger (a TRUNCATE, a hand-made restore). In a write
  // transaction no upload is between creating and linking its object. Objects of other roles
  // are not this service's and stay.
  store.write([&](StoreTx& tx) {
    report.orphans = connectionOf(tx)
                         .run("SELECT lo_unlink(m.oid) FROM pg_largeobject_metadata m "
                              "WHERE m.lomowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) "
                              "AND NOT EXISTS (SELECT 1 FROM attachments a WHERE a.content = m.oid)")
                         .rows();
  });
  return report;
}

std::int64_t LargeObjectAttachments::backup(ServiceStore&, const std::filesystem::path&) {
  throw std::runtime_error("a PostgreSQL database, attachments included, is backed up with pg_dump, not by murvel_server");
}

}  // namespace murvel::server
