#include "server/store/WalWriteBuffer.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace murvel::server::sqlite {

namespace {

constexpr const char* vfsName = "murvel-wal-buffer";
// A commit larger than this goes out in pieces of about this size. SQLite's Unix layer takes
// less than 128 KiB in one write (it masks the length), and sixteen pages cover most changes.
constexpr std::size_t heldLimit = std::size_t{64} << 10;

sqlite3_vfs layer;
sqlite3_io_methods methods[4];  // by the iVersion of the file below

sqlite3_vfs* lower() { return static_cast<sqlite3_vfs*>(layer.pAppData); }

// Ours comes first; the file of the layer below lives in the same allocation, after it.
struct File {
  sqlite3_file base{};
  sqlite3_file* real = nullptr;
  bool log = false;              // a write-ahead log: its writes are held
  File* database = nullptr;      // for a log: its database's file, whose barrier flushes it
  File* openLog = nullptr;       // for a database: its log, while open
  std::vector<char> held;
  sqlite3_int64 heldAt = 0;
  // For a log: where the page of a commit frame goes once its head was written, else -1.
  sqlite3_int64 commitPageAt = -1;
  // For a log: the failure of a write of held bytes. Those bytes are gone, so the transaction
  // cannot commit: every later use of the log fails with it until the write lock is let go.
  int lost = SQLITE_OK;
};

constexpr std::size_t realOffset = (sizeof(File) + 15) / 16 * 16;

File& self(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
const sqlite3_io_methods& down(const File& f) { return *f.real->pMethods; }

int flush(File& f) {
  if (f.lost != SQLITE_OK) return f.lost;
  if (f.held.empty()) return SQLITE_OK;
  const int rc = down(f).xWrite(f.real, f.held.data(), static_cast<int>(f.held.size()), f.heldAt);
  f.held.clear();
  f.lost = rc;
  return rc;
}

// The end of a write transaction, committed or rolled back: a failure within it no longer matters.
void endTransaction(File& log) {
  log.held.clear();
  log.commitPageAt = -1;
  log.lost = SQLITE_OK;
}

// A frame's head is 24 bytes (the log's own head is 32, a page at least 512); its bytes 4 to 7
// hold the database's size in pages after a commit, and are zero in every other frame.
bool isCommitHead(const char* bytes, int amount) {
  return amount == 24 && (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

bool overlapsHeld(const File& f, sqlite3_int64 offset, int amount) {
  if (f.held.empty()) return false;
  const auto heldEnd = f.heldAt + static_cast<sqlite3_int64>(f.held.size());
  return offset < heldEnd && f.heldAt < offset + amount;
}

int fileClose(sqlite3_file* p) {
  File& f = self(p);
  const int flushed = flush(f);
  if (f.database != nullptr && f.database->openLog == &f) f.database->openLog = nullptr;
  if (f.openLog != nullptr) f.openLog->database = nullptr;
  const int closed = down(f).xClose(f.real);
  f.~File();
  return flushed != SQLITE_OK ? flushed : closed;
}

int fileRead(sqlite3_file* p, void* into, int amount, sqlite3_int64 offset) {
  File& f = self(p);
  if (f.lost != SQLITE_OK) return f.lost;
  if (overlapsHeld(f, offset, amount)) {
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  }
  return down(f).xRead(f.real, into, amount, offset);
}

// Holds a write to the log, or sends it with what is held before it.
int hold(File& f, const void* data, int amount, sqlite3_int64 offset) {
  const auto* bytes = static_cast<const char*>(data);
  const auto size = static_cast<std::size_t>(amount);
  const bool follows = !f.held.empty() && offset == f.heldAt + static_cast<sqlite3_int64>(f.held.size());
  if (follows && f.held.size() + size <= heldLimit) {
    f.held.insert(f.held.end(), bytes, bytes + size);
    return SQLITE_OK;
  }
  // Anything else (a gap, a frame written again, a full hold): what is held goes first.
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  if (size >= heldLimit) return down(f).xWrite(f.real, data, amount, offset);
  f.held.assign(bytes, bytes + size);  // within the capacity reserved at open: no allocation
  f.heldAt = offset;
  return SQLITE_OK;
}

// A commit's frames go out as soon as its last frame is written, whatever `synchronous` says:
// SQLite then still takes a failure for the commit's own. After that it only makes the frames
// visible in the log's index, and the barrier before it (below) can report no failure.
int fileWrite(sqlite3_file* p, const void* data, int amount, sqlite3_int64 offset) {
  File& f = self(p);
  if (!f.log) return down(f).xWrite(f.real, data, amount, offset);
  if (f.lost != SQLITE_OK) return f.lost;
  const bool endsCommit = offset == f.commitPageAt;
  f.commitPageAt = isCommitHead(static_cast<const char*>(data), amount) ? offset + amount : -1;
  const int rc = hold(f, data, amount, offset);
  return rc == SQLITE_OK && endsCommit ? flush(f) : rc;
}

int fileTruncate(sqlite3_file* p, sqlite3_int64 size) {
  File& f = self(p);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return down(f).xTruncate(f.real, size);
}

int fileSync(sqlite3_file* p, int flags) {
  File& f = self(p);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return down(f).xSync(f.real, flags);
}

int fileSize(sqlite3_file* p, sqlite3_int64* size) {
  File& f = self(p);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return down(f).xFileSize(f.real, size);
}

int fileLock(sqlite3_file* p, int level) { return down(self(p)).xLock(self(p).real, level); }
int fileUnlock(sqlite3_file* p, int level) { return down(self(p)).xUnlock(self(p).real, level); }
int fileCheckReserved(sqlite3_file* p, int* out) { return down(self(p)).xCheckReservedLock(self(p).real, out); }

int fileControl(sqlite3_file* p, int op, void* arg) {
  File& f = self(p);
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return down(f).xFileControl(f.real, op, arg);
}

int fileSectorSize(sqlite3_file* p) { return down(self(p)).xSectorSize(self(p).real); }
int fileCharacteristics(sqlite3_file* p) { return down(self(p)).xDeviceCharacteristics(self(p).real); }

int shmMap(sqlite3_file* p, int region, int size, int extend, void volatile** out) {
  return down(self(p)).xShmMap(self(p).real, region, size, extend, out);
}

// SQLite's lock of the writer, the first of the shared-memory locks; let go, the write
// transaction is over.
constexpr int writeLockSlot = 0;

int shmLock(sqlite3_file* p, int offset, int n, int flags) {
  File& f = self(p);
  const int rc = down(f).xShmLock(f.real, offset, n, flags);
  if (offset == writeLockSlot && (flags & SQLITE_SHM_UNLOCK) != 0 && f.openLog != nullptr) endTransaction(*f.openLog);
  return rc;
}

// The log's index publishes new frames to other connections right after this barrier: they
// must be in the file by then. A commit's frames were sent when its last one was written; this
// is what a failure could not be reported from, and such a failure fails the log's every later use.
void shmBarrier(sqlite3_file* p) {
  File& f = self(p);
  if (f.openLog != nullptr) flush(*f.openLog);
  down(f).xShmBarrier(f.real);
}

int shmUnmap(sqlite3_file* p, int deleteFlag) { return down(self(p)).xShmUnmap(self(p).real, deleteFlag); }

int fetch(sqlite3_file* p, sqlite3_int64 offset, int amount, void** out) {
  File& f = self(p);
  if (overlapsHeld(f, offset, amount)) {
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  }
  return down(f).xFetch(f.real, offset, amount, out);
}

int unfetch(sqlite3_file* p, sqlite3_int64 offset, void* page) {
  return down(self(p)).xUnfetch(self(p).real, offset, page);
}

bool isOurs(const sqlite3_file& f) {
  return std::any_of(std::begin(methods), std::end(methods), [&](const auto& m) { return f.pMethods == &m; });
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* p, int flags, int* outFlags) {
  auto* f = new (p) File;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(p) + realOffset);
  f->real->pMethods = nullptr;
  const int rc = lower()->xOpen(lower(), name, f->real, flags, outFlags);
  if (rc != SQLITE_OK || f->real->pMethods == nullptr) {
    if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
    f->~File();
    p->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  f->base.pMethods = &methods[std::min(3, f->real->pMethods->iVersion)];
  if ((flags & SQLITE_OPEN_WAL) != 0 && (flags & SQLITE_OPEN_READWRITE) != 0) {
    // The whole hold now, so that no write has to allocate (nor throw through SQLite).
    try {
      f->held.reserve(heldLimit);
    } catch (const std::bad_alloc&) {
      f->real->pMethods->xClose(f->real);
      f->~File();
      p->pMethods = nullptr;
      return SQLITE_NOMEM;
    }
    f->log = true;
    sqlite3_file* db = sqlite3_database_file_object(name);
    if (db != nullptr && isOurs(*db)) {
      f->database = &self(db);
      f->database->openLog = f;
    }
  }
  return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return lower()->xDelete(lower(), name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return lower()->xAccess(lower(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return lower()->xFullPathname(lower(), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return lower()->xDlOpen(lower(), name); }
void vfsDlError(sqlite3_vfs*, int n, char* out) { lower()->xDlError(lower(), n, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return lower()->xDlSym(lower(), handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { lower()->xDlClose(lower(), handle); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return lower()->xRandomness(lower(), n, out); }
int vfsSleep(sqlite3_vfs*, int micros) { return lower()->xSleep(lower(), micros); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return lower()->xCurrentTime(lower(), out); }
int vfsLastError(sqlite3_vfs*, int n, char* out) { return lower()->xGetLastError(lower(), n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return lower()->xCurrentTimeInt64(lower(), out); }

void registerLayer() {
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  if (base == nullptr) throw std::runtime_error("SQLite has no file system layer");
  for (int version = 1; version <= 3; ++version) {
    sqlite3_io_methods& m = methods[version];
    m = sqlite3_io_methods{};
    m.iVersion = version;
    m.xClose = fileClose;
    m.xRead = fileRead;
    m.xWrite = fileWrite;
    m.xTruncate = fileTruncate;
    m.xSync = fileSync;
    m.xFileSize = fileSize;
    m.xLock = fileLock;
    m.xUnlock = fileUnlock;
    m.xCheckReservedLock = fileCheckReserved;
    m.xFileControl = fileControl;
    m.xSectorSize = fileSectorSize;
    m.xDeviceCharacteristics = fileCharacteristics;
    if (version >= 2) {
      m.xShmMap = shmMap;
      m.xShmLock = shmLock;
      m.xShmBarrier = shmBarrier;
      m.xShmUnmap = shmUnmap;
    }
    if (version >= 3) {
      m.xFetch = fetch;
      m.xUnfetch = unfetch;
    }
  }
  layer = sqlite3_vfs{};
  layer.iVersion = 2;
  layer.szOsFile = static_cast<int>(realOffset) + base->szOsFile;
  layer.mxPathname = base->mxPathname;
  layer.zName = vfsName;
  layer.pAppData = base;
  layer.xOpen = vfsOpen;
  layer.xDelete = vfsDelete;
  layer.xAccess = vfsAccess;
  layer.xFullPathname = vfsFullPathname;
  layer.xDlOpen = vfsDlOpen;
  layer.xDlError = vfsDlError;
  layer.xDlSym = vfsDlSym;
  layer.xDlClose = vfsDlClose;
  layer.xRandomness = vfsRandomness;
  layer.xSleep = vfsSleep;
  layer.xCurrentTime = vfsCurrentTime;
  layer.xGetLastError = vfsLastError;
  if (base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr) layer.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  if (const int rc = sqlite3_vfs_register(&layer, /*makeDflt=*/0); rc != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot register the log write layer: ") + sqlite3_errstr(rc));
  }
}

// SQLite's defaults: a checkpoint at 1,000 pages of log, pages of 4 KiB, each with its frame head;
// and room for one large commit beyond.
constexpr sqlite3_int64 logLength = 32 + 1100 * (4096 + 24);
// Space the disk keeps beyond the lengthened log, or the log stays as it is: on a nearly full
// disk the changes themselves come first.
constexpr unsigned long long spareSpace = 64ULL << 20;

bool roomFor(const char* file, sqlite3_int64 bytes) {
  struct statvfs disk {};
  if (file == nullptr || ::statvfs(file, &disk) != 0) return false;
  return static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize >=
         static_cast<unsigned long long>(bytes) + spareSpace;
}

}  // namespace

bool lengthenLog(sqlite3* db) {
  const std::vector<char> zeros(heldLimit);
  if (const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot lengthen the log: ") + sqlite3_errstr(rc));
  }
  const auto lengthen = [db, &zeros] {
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
        log->pMethods == nullptr) {
      return false;  // no log open: nothing to lengthen
    }
    sqlite3_int64 size = 0;
    if (log->pMethods->xFileSize(log, &size) != SQLITE_OK || size >= logLength) return false;
    if (!roomFor(sqlite3_filename_wal(sqlite3_db_filename(db, "main")), logLength - size)) return false;
    for (sqlite3_int64 at = size; at < logLength;) {
      const auto n = static_cast<int>(std::min<sqlite3_int64>(logLength - at, static_cast<sqlite3_int64>(zeros.size())));
      if (log->pMethods->xWrite(log, zeros.data(), n, at) != SQLITE_OK) {
        // The disk filled meanwhile: what was added goes again, past the log's last frame.
        log->pMethods->xTruncate(log, size);
        return false;
      }
      at += n;
    }
    return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK;
  };
  const bool lengthened = lengthen();
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return lengthened;
}

const char* walWriteBufferVfs() {
  static std::once_flag once;
  std::call_once(once, registerLayer);
  return vfsName;
}

}  // namespace murvel::server::sqlite
