#include "server/service/MoveToPostgres.h"

#include "server/service/LargeObjectAttachments.h"
#include "server/service/Secrets.h"
#include "server/store/PgStore.h"
#include "server/store/SchemaVersion.h"
#include "server/store/Sqlite.h"
#include "server/store/SqliteStore.h"
#include "server/store/StoreColumns.h"

#include "core/store/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace murvel::server {

namespace {

namespace fs = std::filesystem;

// Every table the embedded schema holds but the counter, parents before children, with the
// same columns on both sides. Flags travel as 0 and 1, which PostgreSQL's boolean reads.
struct Table {
  const char* name;
  const char* select;
  const char* insert;
  int columns;
  std::int64_t MoveReport::*count;
};

// Users without the columns of their names' keys: an older source may lack some, and the target
// computes them after the copy (keyUserNames), as its own migration would.
#define MOVED_USER_COLUMNS "id, username, username_key, display_name, friend_id, password_hash, created_at"

const Table tables[] = {
    {"users", "SELECT " MOVED_USER_COLUMNS " FROM users ORDER BY id",
     "INSERT INTO users (" MOVED_USER_COLUMNS ") VALUES ($1, $2, $3, $4, $5, $6, $7)", 7, &MoveReport::users},
    {"sessions", "SELECT token_hash, user_id, device, created_at, last_used_at FROM sessions",
     "INSERT INTO sessions (token_hash, user_id, device, created_at, last_used_at) VALUES ($1, $2, $3, $4, $5)", 5,
     &MoveReport::sessions},
    {"invites", "SELECT code_hash, created_by, created_at, expires_at, used_by, used_at FROM invites",
     "INSERT INTO invites (code_hash, created_by, created_at, expires_at, used_by, used_at) "
     "VALUES ($1, $2, $3, $4, $5, $6)",
     6, &MoveReport::invites},
    {"contacts", "SELECT " CONTACT_COLUMNS " FROM contacts ORDER BY id",
     "INSERT INTO contacts (" CONTACT_COLUMNS ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)", 8, &MoveReport::contacts},
    {"tasks", "SELECT " TASK_COLUMNS " FROM tasks ORDER BY seq",
     "INSERT INTO tasks (" TASK_COLUMNS
     ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)",
     17, &MoveReport::tasks},
    {"history", "SELECT seq, task_id, actor_id, kind, text, created_at FROM history ORDER BY seq",
     "INSERT INTO history (seq, task_id, actor_id, kind, text, created_at) VALUES ($1, $2, $3, $4, $5, $6)", 6,
     &MoveReport::history},
    {"attachments", "SELECT " ATTACHMENT_COLUMNS " FROM attachments ORDER BY seq",
     "INSERT INTO attachments (" ATTACHMENT_COLUMNS ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)", 8,
     &MoveReport::attachments},
};

// The source, read-only, checked to be a data folder this build understands.
sqlite::Connection openSource(const fs::path& dataDir) {
  const fs::path file = dataDir / "murvel.db";
  if (!fs::is_regular_file(file)) {
    throw std::runtime_error(dataDir.string() + " is not a Murvel data folder: it has no murvel.db");
  }
  try {
    sqlite::Connection db(file, /*readOnly=*/true, /*create=*/false);
    int version = 0;
    {
      sqlite::Use q(db.cached("PRAGMA user_version"));
      if (q->step()) version = static_cast<int>(q->integer(0));
    }
    if (version > SqliteStore::schemaVersion()) refuseNewerSchema(version, SqliteStore::schemaVersion());
    if (version < 1) throw std::runtime_error("it holds no Murvel schema");
    return db;
  } catch (const std::exception& e) {
    throw std::runtime_error(file.string() + " cannot be moved: " + e.what());
  }
}

// Nothing but, at most, the empty schema a server made on its first start.
void refuseUnlessEmpty(pg::Connection& db) {
  const bool ours = db.run("SELECT to_regclass('counter') IS NOT NULL").boolean(0, 0);
  const bool empty =
      ours ? db.run("SELECT (SELECT seq FROM counter WHERE id = 1) = 0 AND NOT EXISTS (SELECT 1 FROM users) "
                    "AND NOT EXISTS (SELECT 1 FROM invites)")
                 .boolean(0, 0)
           : !db.run("SELECT EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = current_schema() "
                     "AND tablename <> 'schema_version')")
                  .boolean(0, 0);
  if (!empty || db.run("SELECT EXISTS (SELECT 1 FROM pg_largeobject_metadata)").boolean(0, 0))
    throw std::runtime_error("the target database is not empty: a move only goes into a new, empty database");
}

// One transaction on each side; both end with the scope unless committed.
class Rollback {
 public:
  explicit Rollback(std::function<void()> undo) : undo_(std::move(undo)) {}
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
  ~Rollback() {
    if (!undo_) return;
    try {
      undo_();
    } catch (const std::exception&) {
      // A lost connection has ended the transaction already.
    }
  }
  void dismiss() { undo_ = nullptr; }

 private:
  std::function<void()> undo_;
};

void copyRows(sqlite::Connection& from, pg::Connection& to, const Table& table, MoveReport& report) {
  sqlite::Use rows(from.cached(table.select));
  while (rows->step()) {
    pg::Params params;
    for (int c = 0; c < table.columns; ++c) params.add(rows->optText(c));
    try {
      to.run(table.insert, params);
    } catch (const pg::Error& e) {
      // A NUL kept by the embedded engine before it was refused is the likely cause here.
      throw std::runtime_error(std::string("copying ") + table.name + " (row " + rows->text(0) + "): " + e.what());
    }
    ++(report.*table.count);
  }
}

void copyContents(sqlite::Connection& from, pg::Connection& to, const fs::path& dataDir, MoveReport& report) {
  sqlite::Use rows(from.cached("SELECT id FROM attachments"));
  while (rows->step()) {
    const std::string id = rows->text(0);
    const fs::path file = dataDir / "attachments" / id;
    const UniqueFd fd(isObjectId(id) ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    if (fd.get() < 0) throw std::runtime_error("the file of attachment " + id + " is missing: " + file.string());
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0) report.bytes += info.st_size;
    storeContent(to, id, fd.get());
  }
}

}  // namespace

std::string MoveReport::text() const {
  return "пользователей " + std::to_string(users) + ", сеансов " + std::to_string(sessions) + ", приглашений " +
         std::to_string(invites) + ", записей о друзьях " + std::to_string(contacts) + ", задач " +
         std::to_string(tasks) + ", записей истории " + std::to_string(history) + ", вложений " +
         std::to_string(attachments) + " (" + std::to_string(bytes) + " байт), номер последнего изменения " +
         std::to_string(seq);
}

MoveReport moveToPostgres(const fs::path& dataDir, const std::string& url) {
  sqlite::Connection source = openSource(dataDir);
  pg::Connection target(url);
  if (const std::string encoding = target.setting("server_encoding"); encoding != "UTF8")
    throw std::runtime_error("the PostgreSQL database must use the UTF8 encoding, not " + encoding);
  // Refused before the schema is made: a database of something else gets not even our tables.
  refuseUnlessEmpty(target);
  migrate(target);

  MoveReport report;
  source.exec("BEGIN");  // one snapshot of the source, however long the copy takes
  Rollback endRead([&] { source.exec("ROLLBACK"); });
  target.exec("BEGIN");
  Rollback undo([&] { target.exec("ROLLBACK"); });
  // A server started on the target meanwhile waits behind this lock, and finds the rows after.
  target.run("SELECT seq FROM counter WHERE id = 1 FOR UPDATE");
  refuseUnlessEmpty(target);
  for (const Table& table : tables) copyRows(source, target, table, report);
  keyUserNames(target);
  copyContents(source, target, dataDir, report);
  {
    sqlite::Use counter(source.cached("SELECT seq FROM counter WHERE id = 1"));
    report.seq = counter->step() ? counter->integer(0) : 0;
  }
  target.run("UPDATE counter SET seq = $1 WHERE id = 1", pg::Params().add(report.seq));
  // Ids were given, not drawn: the identity sequences go on after the largest.
  target.exec(
      "SELECT setval(pg_get_serial_sequence('users', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM users;"
      "SELECT setval(pg_get_serial_sequence('contacts', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM contacts");
  target.exec("COMMIT");
  undo.dismiss();
  return report;
}

}  // namespace murvel::server
