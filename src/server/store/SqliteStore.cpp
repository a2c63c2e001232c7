/*
 * Keeps users, sessions, invites, contacts, tasks, history and attachments in one SQLite database.
 * A caller passes a function to read, lookup or write; each picks a connection, opens a
 * Transaction on it, hands the function a SqliteTx and commits once it returns, while an exception
 * rolls the work back. SqliteTx's methods fetch a cached statement, bind its parameters and turn
 * rows into structs with the reader functions, which go by column position. Writes share one
 * connection under writeMutex_, and the look that notices other processes' commits takes the same
 * lock. The constructor opens the writer and migrates the schema before it opens a reader.
 */
#include "server/store/SqliteStore.h"
#include "server/store/StoreColumns.h"
#include "server/store/WalWriteBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace murvel::server {

namespace {

using sqlite::Use;

// SQLite keeps these settings per connection rather than in the file, so a newly opened connection
// needs them again. The timeout is in milliseconds: a lock still held after 5 seconds becomes an
// error.
void configure(sqlite::Connection& db) {
  // Waiting writers queue behind the lock instead of failing at once.
  sqlite3_busy_timeout(db.raw(), 5000);
  db.exec("PRAGMA foreign_keys = ON");
  // In WAL mode FULL syncs the log at each commit; NORMAL could lose the latest commits in a power
  // cut.
  db.exec("PRAGMA synchronous = FULL");
}

// Reads into `t` so that a scan can reuse one row's strings.
void readTaskInto(const sqlite::Statement& s, TaskRow& t) {
  // Indexes are zero-based positions in TASK_COLUMNS. A column added to that list has to be added
  // here, in bindTask and in the placeholders of insertTask and updateTask.
  s.textInto(0, t.id);
  t.creator = s.integer(1);
  t.assignee = s.integer(2);
  s.textInto(3, t.title);
  s.textInto(4, t.notes);
  s.textInto(5, t.deadline);
  t.deadline_has_time = s.integer(6) != 0;
  s.textInto(7, t.status);
  s.textInto(8, t.close_comment);
  s.textInto(9, t.decline_reason);
  s.textInto(10, t.created_at);
  s.textInto(11, t.updated_at);
  s.textInto(12, t.accepted_at);
  s.textInto(13, t.done_at);
  s.textInto(14, t.confirmed_at);
  t.deleted = s.integer(15) != 0;
  t.seq = s.integer(16);
}

// Gives each call a row of its own, for results that outlive the statement's current row.
TaskRow readTask(const sqlite::Statement& s) {
  TaskRow t;
  readTaskInto(s, t);
  return t;
}

// Binds the task's columns in taskColumns order from parameter 1.
void bindTask(sqlite::Statement& s, const TaskRow& t) {
  // Parameters count from 1 and result columns from 0, so each number is one above its index in
  // readTaskInto: seq is column 16 there and parameter 17 here.
  s.bind(1, t.id).bind(2, t.creator).bind(3, t.assignee).bind(4, t.title).bind(5, t.notes).bind(6, t.deadline);
  s.bind(7, std::int64_t{t.deadline_has_time}).bind(8, t.status).bind(9, t.close_comment).bind(10, t.decline_reason);
  // The braces widen the bool to the integer that SQLite stores; readTaskInto turns it back with a
  // test against zero.
  s.bind(11, t.created_at).bind(12, t.updated_at).bind(13, t.accepted_at).bind(14, t.done_at);
  s.bind(15, t.confirmed_at).bind(16, std::int64_t{t.deleted}).bind(17, t.seq);
}

// The struct is filled by position, so its field order, USER_COLUMNS and these indexes must change
// together. The same holds for the contact and attachment readers below.
UserRow readUser(const sqlite::Statement& s) {
  return UserRow{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), s.text(7)};
}

ContactRow readContact(const sqlite::Statement& s) {
  return ContactRow{s.integer(0),      s.integer(1),      s.integer(2), s.text(3),
                    s.integer(4) != 0, s.integer(5) != 0, s.text(6),    s.integer(7)};
}

AttachmentRow readAttachment(const sqlite::Statement& s) {
  // The uploader is optional: a NULL in column 5 becomes an empty value instead of user 0.
  return AttachmentRow{s.text(0), s.text(1),        s.text(2), s.integer(3),
                       s.text(4), s.optInteger(5), s.text(6), s.integer(7)};
}

// Expects user_id first and token_hash second, the order in which both sessionsOf and
// deleteSessionsUsedBefore list them.
SessionRef readSessionRef(const sqlite::Statement& s) { return SessionRef{s.integer(0), sessionKey(s.text(1))}; }

// Runs a statement whose parameters are already bound and reads at most its first row; no row
// gives an empty optional.
template <class Row, class Reader>
std::optional<Row> one(sqlite::Statement& s, Reader reader) {
  Use use(s);
  if (!s.step()) return std::nullopt;
  // The result is built before `use` is destroyed, so the reader still sees the current row.
  return reader(s);
}

// Like one(), but steps to the end; no rows give an empty vector. A DELETE with RETURNING goes
// through here as well, when the caller needs to know what went.
template <class Row, class Reader>
std::vector<Row> all(sqlite::Statement& s, Reader reader) {
  Use use(s);
  std::vector<Row> rows;
  while (s.step()) rows.push_back(reader(s));
  return rows;
}

void run(sqlite::Statement& s) {
  Use use(s);
  s.run();
}

// Neither begins nor ends a transaction: whoever constructs it does that around it. That lets
// reading and writing connections share the class, though a changing method fails on a connection
// opened read-only.
class SqliteTx final : public StoreTx {
 public:
  explicit SqliteTx(sqlite::Connection& db) : db_(db) {}

  // Raises the counter and reads it back in one statement: from 41 it stores and returns 42. The
  // raise belongs to the caller's transaction, so a rollback restores 41 and the next write gets
  // 42 again.
  std::int64_t nextSeq() override {
    auto& s = db_.cached("UPDATE counter SET seq = seq + 1 WHERE id = 1 RETURNING seq");
    Use use(s);
    if (!s.step()) throw std::logic_error("the sequence counter row is missing");
    return s.integer(0);
  }

  // Reads the counter without raising it. A missing row counts as 0 here, whereas nextSeq throws.
  std::int64_t currentSeq() override {
    auto& s = db_.cached("SELECT seq FROM counter WHERE id = 1");
    Use use(s);
    return s.step() ? s.integer(0) : 0;
  }

  // Ignores u.id; the database assigns the id, which is returned.
  std::int64_t insertUser(const UserRow& u) override {
    auto& s = db_.cached(
        "INSERT INTO users (username, username_key, display_name, friend_id, password_hash, created_at, "
        "username_skeleton) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id");
    Use use(s);
    s.bind(1, u.username).bind(2, u.usernameKey).bind(3, u.display_name).bind(4, u.friend_id);
    s.bind(5, u.passwordHash).bind(6, u.created_at).bind(7, u.usernameSkeleton);
    // One step is enough: SQLite finishes the whole insert before it hands out the first RETURNING
    // row.
    s.step();
    return s.integer(0);
  }

  std::optional<UserRow> userById(std::int64_t id) override {
    auto& s = db_.cached("SELECT " USER_COLUMNS " FROM users WHERE id = ?1");
    s.bind(1, id);
    return one<UserRow>(s, readUser);
  }

  std::optional<UserRow> userByKey(const std::string& key) override {
    auto& s = db_.cached("SELECT " USER_COLUMNS " FROM users WHERE username_key = ?1");
    s.bind(1, key);
    return one<UserRow>(s, readUser);
  }

  // Several users may match; the one with the lowest id is chosen, so the answer stays the same
  // between calls.
  std::optional<UserRow> userByName(const std::string& username) override {
    auto& s = db_.cached("SELECT " USER_COLUMNS " FROM users WHERE username = ?1 ORDER BY id LIMIT 1");
    s.bind(1, username);
    return one<UserRow>(s, readUser);
  }

  // No order is given, so with several matches it is open which one comes back. Rely on it for
  // whether a match exists, not for which.
  std::optional<UserRow> userBySkeleton(const std::string& skeleton) override {
    auto& s = db_.cached("SELECT " USER_COLUMNS " FROM users WHERE username_skeleton = ?1 LIMIT 1");
    s.bind(1, skeleton);
    return one<UserRow>(s, readUser);
  }

  std::optional<UserRow> userByFriendId(const std::string& friendId) override {
    auto& s = db_.cached("SELECT " USER_COLUMNS " FROM users WHERE friend_id = ?1");
    s.bind(1, friendId);
    return one<UserRow>(s, readUser);
  }

  void insertSession(const SessionRow& r) override {
    auto& s = db_.cached(
        "INSERT INTO sessions (token_hash, user_id, device, created_at, last_used_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, r.tokenHash).bind(2, r.userId).bind(3, r.device).bind(4, r.created_at).bind(5, r.last_used_at);
    run(s);
  }

  std::optional<SessionRow> session(const std::string& tokenHash) override {
    auto& s = db_.cached(
        "SELECT token_hash, user_id, device, created_at, last_used_at FROM sessions WHERE token_hash = ?1");
    s.bind(1, tokenHash);
    return one<SessionRow>(s, [](const sqlite::Statement& q) {
      return SessionRow{q.text(0), q.integer(1), q.text(2), q.text(3), q.text(4)};
    });
  }

  // A hash with no session changes no row and raises no error. The time written here is what
  // deleteSessionsUsedBefore compares.
  void touchSession(const std::string& tokenHash, const std::string& now) override {
    auto& s = db_.cached("UPDATE sessions SET last_used_at = ?2 WHERE token_hash = ?1");
    s.bind(1, tokenHash).bind(2, now);
    run(s);
  }

  void deleteSession(const std::string& tokenHash) override {
    auto& s = db_.cached("DELETE FROM sessions WHERE token_hash = ?1");
    s.bind(1, tokenHash);
    run(s);
  }

  std::vector<SessionRef> sessionsOf(const std::vector<std::int64_t>& users) override {
    // The ids as one JSON array: one statement for any number of them.
    std::string ids = "[";
    // Users 3 and 17 give "[3,17]"; a length above 1 means that something already follows the
    // bracket. No users give "[]", which matches no session. A user listed twice still yields each
    // session once, since IN only tests membership.
    for (const auto user : users) {
      if (ids.size() > 1) ids += ',';
      ids += std::to_string(user);
    }
    ids += ']';
    auto& s = db_.cached("SELECT user_id, token_hash FROM sessions WHERE user_id IN (SELECT value FROM json_each(?1))");
    s.bind(1, ids);
    return all<SessionRef>(s, readSessionRef);
  }

  void insertInvite(const InviteRow& r) override {
    auto& s = db_.cached("INSERT INTO invites (code_hash, created_by, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, r.codeHash).bind(4, r.expires_at).bind(3, r.created_at);
    // An unbound parameter is NULL to SQLite. The statement is cached, so this relies on no value
    // from an earlier run still being bound.
    if (r.createdBy) s.bind(2, *r.createdBy);
    run(s);
  }

  // Returns used and expired invites too; the caller has to look at used_by and expires_at.
  std::optional<InviteRow> invite(const std::string& codeHash) override {
    auto& s = db_.cached("SELECT code_hash, created_by, created_at, expires_at, used_by FROM invites WHERE code_hash = ?1");
    s.bind(1, codeHash);
    return one<InviteRow>(s, [](const sqlite::Statement& q) {
      return InviteRow{q.text(0), q.optInteger(1), q.text(2), q.text(3), q.optInteger(4)};
    });
  }

  // Marks the invite without testing whether it is used or expired, so that check belongs before
  // it in the same write transaction. Setting used_at is what makes deleteSpentInvites collect the
  // row and deleteOpenInvitesBy pass over it.
  void useInvite(const std::string& codeHash, std::int64_t user, const std::string& now) override {
    auto& s = db_.cached("UPDATE invites SET used_by = ?2, used_at = ?3 WHERE code_hash = ?1");
    s.bind(1, codeHash).bind(2, user).bind(3, now);
    run(s);
  }

  std::vector<ContactRow> contactsOf(std::int64_t owner) override {
    auto& s = db_.cached("SELECT " CONTACT_COLUMNS " FROM contacts WHERE owner_id = ?1 ORDER BY id");
    s.bind(1, owner);
    return all<ContactRow>(s, readContact);
  }

  std::optional<ContactRow> contact(std::int64_t id) override {
    auto& s = db_.cached("SELECT " CONTACT_COLUMNS " FROM contacts WHERE id = ?1");
    s.bind(1, id);
    return one<ContactRow>(s, readContact);
  }

  // The pair has a direction: owner 1 with friend 2 is a different row from owner 2 with friend 1.
  std::optional<ContactRow> contactBetween(std::int64_t owner, std::int64_t friendUser) override {
    auto& s = db_.cached("SELECT " CONTACT_COLUMNS " FROM contacts WHERE owner_id = ?1 AND friend_user_id = ?2");
    s.bind(1, owner).bind(2, friendUser);
    return one<ContactRow>(s, readContact);
  }

  std::int64_t insertContact(const ContactRow& c) override {
    auto& s = db_.cached(
        "INSERT INTO contacts (owner_id, friend_user_id, status, incoming, allow_their_tasks, folder, seq) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id");
    Use use(s);
    s.bind(1, c.owner).bind(2, c.friendUser).bind(3, c.status).bind(4, std::int64_t{c.incoming});
    s.bind(5, std::int64_t{c.allowTheirTasks}).bind(6, c.folder).bind(7, c.seq);
    s.step();
    return s.integer(0);
  }

  // Owner and friend are left out of the statement, so changes to them in `c` are not stored.
  void updateContact(const ContactRow& c) override {
    auto& s = db_.cached(
        "UPDATE contacts SET status = ?2, incoming = ?3, allow_their_tasks = ?4, folder = ?5, seq = ?6 WHERE id = ?1");
    s.bind(1, c.id).bind(2, c.status).bind(3, std::int64_t{c.incoming}).bind(4, std::int64_t{c.allowTheirTasks});
    s.bind(5, c.folder).bind(6, c.seq);
    run(s);
  }

  void deleteContact(std::int64_t id) override {
    auto& s = db_.cached("DELETE FROM contacts WHERE id = ?1");
    s.bind(1, id);
    run(s);
  }

  void insertTask(const TaskRow& t) override {
    auto& s = db_.cached("INSERT INTO tasks (" TASK_COLUMNS
                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    bindTask(s, t);
    run(s);
  }

  void updateTask(const TaskRow& t) override {
    // Creator and assignee never change; the statement leaves them out so it cannot move a task.
    auto& s = db_.cached(
        "UPDATE tasks SET title = ?4, notes = ?5, deadline = ?6, deadline_has_time = ?7, status = ?8, "
        "close_comment = ?9, decline_reason = ?10, created_at = ?11, updated_at = ?12, accepted_at = ?13, "
        "done_at = ?14, confirmed_at = ?15, deleted = ?16, seq = ?17 "
        "WHERE id = ?1 AND creator_id = ?2 AND assignee_id = ?3");
    // The same binding serves the insert: here parameters 1 to 3 land in the WHERE clause. A row
    // whose creator or assignee differs from the stored one matches nothing, and nothing is
    // written.
    bindTask(s, t);
    run(s);
  }

  // Tasks marked deleted are returned as well; the flag is in the row.
  std::optional<TaskRow> task(const std::string& id) override {
    auto& s = db_.cached("SELECT " TASK_COLUMNS " FROM tasks WHERE id = ?1");
    s.bind(1, id);
    return one<TaskRow>(s, readTask);
  }

  void eachTaskOf(std::int64_t user, std::int64_t after, const std::function<void(const TaskRow&)>& each) override {
    // Two index ranges rather than one OR, which SQLite would answer with a full scan.
    auto& s = db_.cached("SELECT " TASK_COLUMNS " FROM tasks WHERE creator_id = ?1 AND seq > ?2 "
                         "UNION ALL SELECT " TASK_COLUMNS " FROM tasks WHERE assignee_id = ?1 AND seq > ?2 "
                         "ORDER BY seq");
    // `after` is exclusive: 40 starts with the first task whose seq is 41 or more, and 0 gives
    // every task with a positive seq.
    s.bind(1, user).bind(2, after);
    Use use(s);
    // One row serves the whole scan, so the callback must copy what it wants to keep: the next
    // step overwrites it.
    TaskRow row;
    while (s.step()) {
      readTaskInto(s, row);
      // The scan is still open during this call, so the callback must not start another eachTaskOf
      // on the same transaction; both would use the one cached statement.
      each(row);
    }
  }

  void insertHistory(const HistoryRow& h) override {
    auto& s = db_.cached(
        "INSERT INTO history (seq, task_id, actor_id, kind, text, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, h.seq).bind(2, h.taskId).bind(4, h.kind).bind(5, h.text).bind(6, h.created_at);
    // An entry without an actor leaves parameter 3 unbound, which is stored as NULL and read back
    // by history() as an empty optional.
    if (h.actor) s.bind(3, *h.actor);
    run(s);
  }

  std::vector<HistoryRow> history(const std::string& taskId) override {
    auto& s = db_.cached(
        "SELECT seq, task_id, actor_id, kind, text, created_at FROM history WHERE task_id = ?1 ORDER BY seq");
    s.bind(1, taskId);
    return all<HistoryRow>(s, [](const sqlite::Statement& q) {
      return HistoryRow{q.integer(0), q.text(1), q.optInteger(2), q.text(3), q.optText(4), q.text(5)};
    });
  }

  void insertAttachment(const AttachmentRow& a) override {
    auto& s = db_.cached("INSERT INTO attachments (" ATTACHMENT_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, a.id).bind(2, a.taskId).bind(3, a.name).bind(4, a.size).bind(5, a.mime).bind(7, a.created_at);
    s.bind(8, a.seq);
    if (a.uploader) s.bind(6, *a.uploader);
    run(s);
  }

  std::optional<AttachmentRow> attachment(const std::string& id) override {
    auto& s = db_.cached("SELECT " ATTACHMENT_COLUMNS " FROM attachments WHERE id = ?1");
    s.bind(1, id);
    return one<AttachmentRow>(s, readAttachment);
  }

  std::vector<AttachmentRow> attachmentsOf(const std::string& taskId) override {
    auto& s = db_.cached("SELECT " ATTACHMENT_COLUMNS " FROM attachments WHERE task_id = ?1 ORDER BY seq");
    s.bind(1, taskId);
    return all<AttachmentRow>(s, readAttachment);
  }

  // Selects by the task's seq but sorts by the attachment's own. With `after` 10, an attachment of
  // seq 7 on a task now at seq 12 is returned, because its task has changed since.
  std::vector<AttachmentRow> attachmentsOfUser(std::int64_t user, std::int64_t after) override {
    // The columns are spelled out because the join makes id and seq ambiguous. They must keep the
    // order of ATTACHMENT_COLUMNS for readAttachment, and ORDER BY 8 means the eighth of them,
    // a.seq.
    auto& s = db_.cached(
        "SELECT a.id, a.task_id, a.name, a.size, a.mime, a.uploader_id, a.created_at, a.seq FROM attachments a "
        "JOIN tasks t ON t.id = a.task_id WHERE t.creator_id = ?1 AND t.seq > ?2 "
        "UNION ALL SELECT a.id, a.task_id, a.name, a.size, a.mime, a.uploader_id, a.created_at, a.seq "
        "FROM attachments a JOIN tasks t ON t.id = a.task_id WHERE t.assignee_id = ?1 AND t.seq > ?2 "
        "ORDER BY 8");
    s.bind(1, user).bind(2, after);
    return all<AttachmentRow>(s, readAttachment);
  }

  std::vector<std::string> deleteAttachmentsOf(const std::string& taskId) override {
    auto& s = db_.cached("DELETE FROM attachments WHERE task_id = ?1 RETURNING id");
    s.bind(1, taskId);
    return all<std::string>(s, [](const sqlite::Statement& q) { return q.text(0); });
  }

  // A session last used exactly at the cutoff stays. Times are passed as strings, so the cutoff
  // must have the same sortable format as the stored ones.
  std::vector<SessionRef> deleteSessionsUsedBefore(const std::string& cutoff) override {
    auto& s = db_.cached("DELETE FROM sessions WHERE last_used_at < ?1 RETURNING user_id, token_hash");
    s.bind(1, cutoff);
    return all<SessionRef>(s, readSessionRef);
  }

  // Here the bound is inclusive: an invite that expires exactly at `now` is removed.
  std::int64_t deleteSpentInvites(const std::string& now) override {
    auto& s = db_.cached("DELETE FROM invites WHERE used_at IS NOT NULL OR expires_at <= ?1");
    s.bind(1, now);
    run(s);
    // SQLite reports the count of the connection's latest change, so this must directly follow the
    // delete.
    return sqlite3_changes64(db_.raw());
  }

  std::vector<std::string> attachmentIds() override {
    auto& s = db_.cached("SELECT id FROM attachments");
    return all<std::string>(s, [](const sqlite::Statement& q) { return q.text(0); });
  }

  void deleteSessionsOf(std::int64_t user) override {
    auto& s = db_.cached("DELETE FROM sessions WHERE user_id = ?1");
    s.bind(1, user);
    run(s);
  }

  // Used invites stay; deleteSpentInvites removes those.
  void deleteOpenInvitesBy(std::int64_t user) override {
    auto& s = db_.cached("DELETE FROM invites WHERE created_by = ?1 AND used_at IS NULL");
    s.bind(1, user);
    run(s);
  }

  void deleteHistoryOf(const std::string& taskId) override {
    auto& s = db_.cached("DELETE FROM history WHERE task_id = ?1");
    s.bind(1, taskId);
    run(s);
  }

  // Overwrites every column but the id, so pass a complete row, normally one read in the same
  // transaction: a field left empty is stored empty.
  void updateUser(const UserRow& u) override {
    auto& s = db_.cached(
        "UPDATE users SET username = ?2, username_key = ?3, display_name = ?4, friend_id = ?5, password_hash = ?6, "
        "created_at = ?7, username_skeleton = ?8 WHERE id = ?1");
    s.bind(1, u.id).bind(2, u.username).bind(3, u.usernameKey).bind(4, u.display_name).bind(5, u.friend_id);
    s.bind(6, u.passwordHash).bind(7, u.created_at).bind(8, u.usernameSkeleton);
    run(s);
  }

 private:
  sqlite::Connection& db_;
};

// Ends a transaction that the work left open by throwing. Its statements are prepared once per
// connection like the others: every request runs one or two transactions.
class Transaction {
 public:
  // If BEGIN itself throws, the object was never constructed and its destructor does not run, so
  // no ROLLBACK is tried without a transaction.
  Transaction(sqlite::Connection& db, const char* begin) : db_(db) { run(db_.cached(begin)); }
  // A copy would end the same transaction a second time.
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_) {
      try {
        // This may run while another exception is unwinding, and one leaving a destructor would
        // end the process.
        run(db_.cached("ROLLBACK"));
      } catch (const std::exception&) {
        // SQLite may already have rolled back (a full disk, say); nothing is left to undo.
      }
    }
  }
  void commit() {
    run(db_.cached("COMMIT"));
    // Cleared only after COMMIT has succeeded: if it throws, the destructor still rolls back, and
    // the connection is not left inside a transaction.
    open_ = false;
  }

 private:
  sqlite::Connection& db_;
  bool open_ = true;
};

}  // namespace

SqliteStore::SqliteStore(const std::filesystem::path& file, unsigned readers)
    : file_(file), writer_(file, /*readOnly=*/false, /*create=*/true, sqlite::walWriteBufferVfs()) {
  configure(writer_);
  // The mode is stored in the file, so the read-only connections opened below find it already set;
  // they could not change it themselves.
  writer_.exec("PRAGMA journal_mode = WAL");
  // Comes before the readers so that their statements meet the finished schema.
  migrate(writer_);
  // Asking for 0 still gives one connection in each pool; asking for 3 gives 3 readers and 3
  // lookups, so 7 connections with the writer.
  for (unsigned i = 0; i < std::max(1u, readers); ++i) {
    sqlite::Connection reader(file, /*readOnly=*/true, /*create=*/false);
    configure(reader);
    // Readers take pages straight from the file's mapping: a sync of thousands of tasks then
    // neither copies the database into each reader's private cache nor calls read() per page,
    // and all readers share one copy of it in memory.
    reader.exec("PRAGMA mmap_size = 268435456");
    readers_.add(std::move(reader));
    sqlite::Connection lookup(file, /*readOnly=*/true, /*create=*/false);
    configure(lookup);
    lookups_.add(std::move(lookup));
  }
}

SqliteStore::~SqliteStore() {
  // The writer closes last. SQLite then folds the log back into the database and removes it, so
  // that a stopped service leaves one file behind, but only when no other connection in any
  // process still has the database open: a command run beside the running service leaves the
  // service's log as it is, at its working length.
  readers_.clear();
  // The members then go in reverse order of declaration: watch_, whose thread uses the writer,
  // before writer_ itself.
  lookups_.clear();
}

namespace {

// A plain BEGIN takes no lock yet: the snapshot starts with the first query, and all later ones in
// `work` see that same state, whatever the writer commits meanwhile. COMMIT here only lets the
// snapshot go.
void readOn(sqlite::Connection& db, const std::function<void(StoreTx&)>& work) {
  Transaction tx(db, "BEGIN");
  SqliteTx store(db);
  work(store);
  tx.commit();
}

}  // namespace

void SqliteStore::read(const std::function<void(StoreTx&)>& work) {
  auto db = readers_.take();
  readOn(*db, work);
}

// Has its own pool, so long reads that occupy all of readers_ do not hold up lookups.
void SqliteStore::lookup(const std::function<void(StoreTx&)>& work) {
  auto db = lookups_.take();
  readOn(*db, work);
}

void SqliteStore::write(const std::function<void(StoreTx&)>& work) {
  // Declared before the transaction and so released after it: a rollback finishes before the next
  // write begins. The mutex is not recursive, so `work` must not call write again.
  std::lock_guard lock(writeMutex_);
  // The mutex orders only this process's writes. Against another process this takes SQLite's write
  // lock at once, waiting up to the busy timeout.
  Transaction tx(writer_, "BEGIN IMMEDIATE");
  SqliteTx store(writer_);
  work(store);
  tx.commit();
}

// Call it while a SqliteStore has the file open: if the connection here were the last to close,
// SQLite would remove the log along with its new length. With no log yet, lengthening takes
// 4,532,032 bytes, and 71,640,896 must be free because 64 MiB are kept spare.
bool prepareLogForServing(const std::filesystem::path& file) {
  sqlite::Connection db(file, /*readOnly=*/false, /*create=*/false, sqlite::walWriteBufferVfs());
  // The busy timeout set here lets lengthenLog wait for a running write; it throws if the write
  // lock stays taken.
  configure(db);
  return sqlite::lengthenLog(db.raw());
}

// Replaces the earlier watch, and an empty sink just stops it. Must not be called from inside
// write's `work`: the first look locks writeMutex_, which write already holds.
void SqliteStore::hearOtherInstances(OutsideChangeSink heard) {
  const std::lock_guard lock(watchMutex_);
  watch_.reset();
  if (!heard) return;
  // The writer's data_version changes only when another connection commits, and every write of
  // this process goes through the writer: a change of it is another process's commit.
  auto look = [this, version = std::int64_t{-1}, seq = std::int64_t{0}]() mutable -> std::optional<OutsideChange> {
    // The writer connection is shared with write(), so a look waits for a running write and a
    // write for a running look.
    const std::lock_guard writing(writeMutex_);
    auto& s = writer_.cached("PRAGMA data_version");
    std::int64_t now = 0;
    {
      // The inner block ends the use of this statement before the next query runs on the
      // connection.
      Use use(s);
      if (s.step()) now = s.integer(0);
    }
    const std::int64_t current = SqliteTx(writer_).currentSeq();
    const bool first = version < 0;
    const bool committed = now != version;
    version = now;
    // Only a new sequence number wakes the streams; an invitation, say, changes no record.
    const std::int64_t changed = current > seq ? current : 0;
    // Moves on even when nothing is reported. Say the first look saw version 2 and seq 40: an own
    // write to 41 leaves the version at 2 and only updates seq; a foreign commit of 42 makes the
    // version 3 and reports 42; a foreign invite makes it 4 and reports 0.
    seq = current;
    if (first || !committed) return std::nullopt;
    return OutsideChange{{}, true, changed};
  };
  look();  // the starting point
  // The watch gets a copy of `look`, including the version and seq set by the call above, so
  // commits from before that call are not reported.
  watch_ = std::make_unique<CommitWatch>(look, std::move(heard), std::chrono::milliseconds(500));
}

// Replaces whatever database `file` already holds. The source is a pooled reader, so writeMutex_
// stays free, but one reader is taken until the copy ends.
void SqliteStore::backupTo(const std::filesystem::path& file) {
  sqlite::Connection target(file, /*readOnly=*/false, /*create=*/true);
  auto source = readers_.take();
  sqlite3_backup* backup = sqlite3_backup_init(target.raw(), "main", source->raw(), "main");
  // sqlite3_backup_init leaves its error on the destination connection, hence `target` and not the
  // source.
  if (backup == nullptr) throw sqlite::Error(sqlite3_errcode(target.raw()), sqlite3_errmsg(target.raw()));
  // All pages in one step: in WAL mode that is one read snapshot, so the copy is consistent and
  // writers carry on meanwhile.
  const int stepped = sqlite3_backup_step(backup, -1);
  // Runs before either result is checked, because it frees the backup even after a failed step;
  // throwing first would leak it.
  const int finished = sqlite3_backup_finish(backup);
  // Success of a full copy is SQLITE_DONE, not SQLITE_OK. The step's error is tested first because
  // finish can repeat it.
  if (stepped != SQLITE_DONE) throw sqlite::Error(stepped, std::string("backup: ") + sqlite3_errstr(stepped));
  if (finished != SQLITE_OK) throw sqlite::Error(finished, std::string("backup: ") + sqlite3_errstr(finished));
}

}  // namespace murvel::server
