/*
 * Carries out the store's reads and writes as SQL on PostgreSQL. read() borrows a pooled
 * connection and gives its work one snapshot; write() queues writers, first by a mutex within the
 * process, then by a lock on the counter row across instances. Both open a Transaction, which
 * rolls back unless committed, and pass the work a PgTx, which runs statements but neither begins
 * nor ends the transaction. Rows are read by column position, so column lists, readers and
 * parameter order must change together.
 */
#include "server/store/PgStore.h"
#include "server/store/ChangeNotice.h"
#include "server/store/StoreColumns.h"

#include <algorithm>
#include <stdexcept>

namespace murvel::server {

namespace {

using pg::Params;
using pg::Result;

// Reads by position, so the indexes 0 to 16 must follow TASK_COLUMNS. A new column also needs its
// place in taskParams() and in the numbered placeholders of insertTask() and updateTask().
TaskRow readTask(const Result& r, int i) {
  TaskRow t;
  t.id = r.text(i, 0);
  t.creator = r.integer(i, 1);
  t.assignee = r.integer(i, 2);
  t.title = r.text(i, 3);
  t.notes = r.text(i, 4);
  t.deadline = r.optText(i, 5);
  t.deadline_has_time = r.boolean(i, 6);
  t.status = r.text(i, 7);
  t.close_comment = r.optText(i, 8);
  t.decline_reason = r.optText(i, 9);
  t.created_at = r.text(i, 10);
  t.updated_at = r.text(i, 11);
  t.accepted_at = r.optText(i, 12);
  t.done_at = r.optText(i, 13);
  t.confirmed_at = r.optText(i, 14);
  t.deleted = r.boolean(i, 15);
  t.seq = r.integer(i, 16);
  return t;
}

// The task's columns in TASK_COLUMNS order, as $1 … $17.
Params taskParams(const TaskRow& t) {
  // Placeholders count from 1 and result columns from 0: seq is $17 here but column 16 in
  // readTask().
  Params p;
  p.add(t.id).add(t.creator).add(t.assignee).add(t.title).add(t.notes).add(t.deadline).add(t.deadline_has_time);
  p.add(t.status).add(t.close_comment).add(t.decline_reason).add(t.created_at).add(t.updated_at).add(t.accepted_at);
  p.add(t.done_at).add(t.confirmed_at).add(t.deleted).add(t.seq);
  return p;
}

// The braces fill UserRow in the order its fields are declared, so that order and USER_COLUMNS
// have to agree.
UserRow readUser(const Result& r, int i) {
  return UserRow{r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3),
                 r.text(i, 4),    r.text(i, 5), r.text(i, 6), r.text(i, 7)};
}

ContactRow readContact(const Result& r, int i) {
  return ContactRow{r.integer(i, 0), r.integer(i, 1), r.integer(i, 2),  r.text(i, 3),
                    r.boolean(i, 4), r.boolean(i, 5), r.text(i, 6), r.integer(i, 7)};
}

// Column 5, the uploader, may be NULL and then comes back as an empty optional; the other columns
// are read as present.
AttachmentRow readAttachment(const Result& r, int i) {
  return AttachmentRow{r.text(i, 0), r.text(i, 1),       r.text(i, 2), r.integer(i, 3),
                       r.text(i, 4), r.optInteger(i, 5), r.text(i, 6), r.integer(i, 7)};
}

SessionRef readSessionRef(const Result& r, int i) { return SessionRef{r.integer(i, 0), sessionKey(r.text(i, 1))}; }

// Turns "no row" into nullopt. Only row 0 is read and further rows are ignored, so a query that
// can match several has to choose its row itself, as userByName() does with ORDER BY and LIMIT.
template <class Reader>
auto one(const Result& r, Reader reader) -> std::optional<decltype(reader(r, 0))> {
  if (r.rows() == 0) return std::nullopt;
  return reader(r, 0);
}

// Keeps the order the statement returned; no rows give an empty vector.
template <class Reader>
auto all(const Result& r, Reader reader) -> std::vector<decltype(reader(r, 0))> {
  std::vector<decltype(reader(r, 0))> rows;
  rows.reserve(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); ++i) rows.push_back(reader(r, i));
  return rows;
}

// Holds a reference to the connection and a view of the origin tag, so both must outlive it. It
// relies on its creator having begun a transaction on that connection.
class PgTx final : public PgStoreTx {
 public:
  explicit PgTx(pg::Connection& db, std::string_view origin = {}) : db_(db), origin_(origin) {}

  // PostgreSQL delivers pg_notify at commit and drops it on rollback, so listeners never hear of a
  // change that was undone. One call may send several notices, one per encoded payload.
  void announce(const std::vector<std::int64_t>& users, std::int64_t seq) override {
    for (const auto& payload : encodeChangeNotices(origin_, seq, users))
      db_.run("SELECT pg_notify('murvel_changes', $1)", Params().add(payload));
  }

  // Shares the channel and the commit-time delivery of announce(); the listener gets these through
  // the `ended` part of a decoded notice.
  void announceEnded(const std::vector<SessionEnd>& ended) override {
    for (const auto& payload : encodeSessionEndNotices(origin_, ended))
      db_.run("SELECT pg_notify('murvel_changes', $1)", Params().add(payload));
  }

  // Whatever is run through this connection belongs to the current transaction and is committed or
  // rolled back with it.
  pg::Connection& connection() override { return db_; }

  // Increments and reads in one statement: a counter at 41 becomes 42, and 42 is returned. The
  // counter is an ordinary row, so a rollback takes the increment back as well.
  std::int64_t nextSeq() override {
    const Result r = db_.run("UPDATE counter SET seq = seq + 1 WHERE id = 1 RETURNING seq");
    if (r.rows() != 1) throw std::logic_error("the sequence counter row is missing");
    return r.integer(0, 0);
  }

  // In a read transaction this is the snapshot's value; in a write it includes the increments made
  // so far by nextSeq(). A missing row gives 0 here, where nextSeq() throws.
  std::int64_t currentSeq() override {
    const Result r = db_.run("SELECT seq FROM counter WHERE id = 1");
    return r.rows() == 1 ? r.integer(0, 0) : 0;
  }

  // The database assigns the id, so u.id is not used; RETURNING hands the new one back without a
  // second query.
  std::int64_t insertUser(const UserRow& u) override {
    return db_
        .run("INSERT INTO users (username, username_key, display_name, friend_id, password_hash, created_at, "
             "username_skeleton) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
             Params().add(u.username).add(u.usernameKey).add(u.display_name).add(u.friend_id).add(u.passwordHash).add(
                 u.created_at).add(u.usernameSkeleton))
        .integer(0, 0);
  }

  std::optional<UserRow> userById(std::int64_t id) override {
    return one(db_.run("SELECT " USER_COLUMNS " FROM users WHERE id = $1", Params().add(id)), readUser);
  }

  std::optional<UserRow> userByKey(const std::string& key) override {
    return one(db_.run("SELECT " USER_COLUMNS " FROM users WHERE username_key = $1", Params().add(key)), readUser);
  }

  // Matches the name exactly as stored. If several users match, the one with the lowest id is
  // returned, so the answer is the same each time.
  std::optional<UserRow> userByName(const std::string& username) override {
    return one(db_.run("SELECT " USER_COLUMNS " FROM users WHERE username = $1 ORDER BY id LIMIT 1",
                       Params().add(username)),
               readUser);
  }

  // Without an ORDER BY, any one of several matches may come back; the result shows that the
  // skeleton is taken, not by whom first.
  std::optional<UserRow> userBySkeleton(const std::string& skeleton) override {
    return one(db_.run("SELECT " USER_COLUMNS " FROM users WHERE username_skeleton = $1 LIMIT 1", Params().add(skeleton)),
               readUser);
  }

  std::optional<UserRow> userByFriendId(const std::string& friendId) override {
    return one(db_.run("SELECT " USER_COLUMNS " FROM users WHERE friend_id = $1", Params().add(friendId)), readUser);
  }

  void insertSession(const SessionRow& r) override {
    db_.run("INSERT INTO sessions (token_hash, user_id, device, created_at, last_used_at) VALUES ($1, $2, $3, $4, $5)",
            Params().add(r.tokenHash).add(r.userId).add(r.device).add(r.created_at).add(r.last_used_at));
  }

  std::optional<SessionRow> session(const std::string& tokenHash) override {
    return one(db_.run("SELECT token_hash, user_id, device, created_at, last_used_at FROM sessions WHERE token_hash = $1",
                       Params().add(tokenHash)),
               [](const Result& q, int i) {
                 return SessionRow{q.text(i, 0), q.integer(i, 1), q.text(i, 2), q.text(i, 3), q.text(i, 4)};
               });
  }

  std::vector<SessionRef> sessionsOf(const std::vector<std::int64_t>& users) override {
    // The ids as one array literal: one statement for any number of them.
    std::string ids = "{";
    // Users 7 and 12 give "{7,12}"; an empty list gives "{}", which matches no session. The comma
    // is added once something follows the opening brace, and plain integers need no quoting in an
    // array literal.
    for (const auto user : users) {
      if (ids.size() > 1) ids += ',';
      ids += std::to_string(user);
    }
    ids += '}';
    return all(db_.run("SELECT user_id, token_hash FROM sessions WHERE user_id = ANY($1::bigint[])", Params().add(ids)),
               readSessionRef);
  }

  // An unknown token hash changes no row and raises no error.
  void touchSession(const std::string& tokenHash, const std::string& now) override {
    db_.run("UPDATE sessions SET last_used_at = $2 WHERE token_hash = $1", Params().add(tokenHash).add(now));
  }

  void deleteSession(const std::string& tokenHash) override {
    db_.run("DELETE FROM sessions WHERE token_hash = $1", Params().add(tokenHash));
  }

  void insertInvite(const InviteRow& r) override {
    db_.run("INSERT INTO invites (code_hash, created_by, created_at, expires_at) VALUES ($1, $2, $3, $4)",
            Params().add(r.codeHash).add(r.createdBy).add(r.created_at).add(r.expires_at));
  }

  std::optional<InviteRow> invite(const std::string& codeHash) override {
    return one(db_.run("SELECT code_hash, created_by, created_at, expires_at, used_by FROM invites WHERE code_hash = $1",
                       Params().add(codeHash)),
               [](const Result& q, int i) {
                 return InviteRow{q.text(i, 0), q.optInteger(i, 1), q.text(i, 2), q.text(i, 3), q.optInteger(i, 4)};
               });
  }

  // Sets used_at together with used_by: from then on deleteSpentInvites() removes the invite and
  // deleteOpenInvitesBy() passes it over. The statement does not test for earlier use or expiry,
  // so the caller must do so in the same transaction.
  void useInvite(const std::string& codeHash, std::int64_t user, const std::string& now) override {
    db_.run("UPDATE invites SET used_by = $2, used_at = $3 WHERE code_hash = $1",
            Params().add(codeHash).add(user).add(now));
  }

  std::vector<ContactRow> contactsOf(std::int64_t owner) override {
    return all(db_.run("SELECT " CONTACT_COLUMNS " FROM contacts WHERE owner_id = $1 ORDER BY id", Params().add(owner)),
               readContact);
  }

  std::optional<ContactRow> contact(std::int64_t id) override {
    return one(db_.run("SELECT " CONTACT_COLUMNS " FROM contacts WHERE id = $1", Params().add(id)), readContact);
  }

  // The pair is directed: owner 3 with friend 5 is a different row from owner 5 with friend 3.
  std::optional<ContactRow> contactBetween(std::int64_t owner, std::int64_t friendUser) override {
    return one(db_.run("SELECT " CONTACT_COLUMNS " FROM contacts WHERE owner_id = $1 AND friend_user_id = $2",
                       Params().add(owner).add(friendUser)),
               readContact);
  }

  std::int64_t insertContact(const ContactRow& c) override {
    return db_
        .run("INSERT INTO contacts (owner_id, friend_user_id, status, incoming, allow_their_tasks, folder, seq) "
             "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
             Params().add(c.owner).add(c.friendUser).add(c.status).add(c.incoming).add(c.allowTheirTasks).add(
                 c.folder).add(c.seq))
        .integer(0, 0);
  }

  // Writes every column but the owner and the friend, which stay as inserted. The caller therefore
  // passes a complete row, not just the changed fields.
  void updateContact(const ContactRow& c) override {
    db_.run("UPDATE contacts SET status = $2, incoming = $3, allow_their_tasks = $4, folder = $5, seq = $6 WHERE id = $1",
            Params().add(c.id).add(c.status).add(c.incoming).add(c.allowTheirTasks).add(c.folder).add(c.seq));
  }

  void deleteContact(std::int64_t id) override { db_.run("DELETE FROM contacts WHERE id = $1", Params().add(id)); }

  void insertTask(const TaskRow& t) override {
    db_.run("INSERT INTO tasks (" TASK_COLUMNS
            ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)",
            taskParams(t));
  }

  // Uses the same 17 parameters as insertTask(), which is why the title is $4: $2 and $3 are the
  // creator and assignee, used only to match. If either differs from the stored row, nothing is
  // updated and no error is raised.
  void updateTask(const TaskRow& t) override {
    // Creator and assignee never change; the statement leaves them out so it cannot move a task.
    db_.run(
        "UPDATE tasks SET title = $4, notes = $5, deadline = $6, deadline_has_time = $7, status = $8, "
        "close_comment = $9, decline_reason = $10, created_at = $11, updated_at = $12, accepted_at = $13, "
        "done_at = $14, confirmed_at = $15, deleted = $16, seq = $17 "
        "WHERE id = $1 AND creator_id = $2 AND assignee_id = $3",
        taskParams(t));
  }

  std::optional<TaskRow> task(const std::string& id) override {
    return one(db_.run("SELECT " TASK_COLUMNS " FROM tasks WHERE id = $1", Params().add(id)), readTask);
  }

  // libpq hands over the whole result at once; the rows still go to `each` one by one, so the
  // caller never builds its own list.
  void eachTaskOf(std::int64_t user, std::int64_t after, const std::function<void(const TaskRow&)>& each) override {
    // The bound is exclusive: `after` = 40 returns tasks from seq 41 on. ORDER BY applies to the
    // whole union, so created and assigned tasks come interleaved by seq.
    const Result r = db_.run("SELECT " TASK_COLUMNS " FROM tasks WHERE creator_id = $1 AND seq > $2 "
                             "UNION ALL SELECT " TASK_COLUMNS " FROM tasks WHERE assignee_id = $1 AND seq > $2 "
                             "ORDER BY seq",
                             Params().add(user).add(after));
    for (int i = 0; i < r.rows(); ++i) each(readTask(r, i));
  }

  void insertHistory(const HistoryRow& h) override {
    db_.run("INSERT INTO history (seq, task_id, actor_id, kind, text, created_at) VALUES ($1, $2, $3, $4, $5, $6)",
            Params().add(h.seq).add(h.taskId).add(h.actor).add(h.kind).add(h.text).add(h.created_at));
  }

  // The actor and the text may be NULL and are read as optionals.
  std::vector<HistoryRow> history(const std::string& taskId) override {
    return all(db_.run("SELECT seq, task_id, actor_id, kind, text, created_at FROM history WHERE task_id = $1 "
                       "ORDER BY seq",
                       Params().add(taskId)),
               [](const Result& q, int i) {
                 return HistoryRow{q.integer(i, 0), q.text(i, 1),    q.optInteger(i, 2),
                                   q.text(i, 3),    q.optText(i, 4), q.text(i, 5)};
               });
  }

  void insertAttachment(const AttachmentRow& a) override {
    db_.run("INSERT INTO attachments (" ATTACHMENT_COLUMNS ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
            Params().add(a.id).add(a.taskId).add(a.name).add(a.size).add(a.mime).add(a.uploader).add(a.created_at).add(
                a.seq));
  }

  std::optional<AttachmentRow> attachment(const std::string& id) override {
    return one(db_.run("SELECT " ATTACHMENT_COLUMNS " FROM attachments WHERE id = $1", Params().add(id)),
               readAttachment);
  }

  std::vector<AttachmentRow> attachmentsOf(const std::string& taskId) override {
    return all(db_.run("SELECT " ATTACHMENT_COLUMNS " FROM attachments WHERE task_id = $1 ORDER BY seq",
                       Params().add(taskId)),
               readAttachment);
  }

  // Filters by the task's seq, not the attachment's: with `after` = 40, a task now at seq 50
  // brings along even an attachment added at seq 20. ORDER BY 8 names the eighth output column,
  // the attachment's own seq.
  std::vector<AttachmentRow> attachmentsOfUser(std::int64_t user, std::int64_t after) override {
    return all(db_.run("SELECT a.id, a.task_id, a.name, a.size, a.mime, a.uploader_id, a.created_at, a.seq "
                       "FROM attachments a JOIN tasks t ON t.id = a.task_id WHERE t.creator_id = $1 AND t.seq > $2 "
                       "UNION ALL SELECT a.id, a.task_id, a.name, a.size, a.mime, a.uploader_id, a.created_at, a.seq "
                       "FROM attachments a JOIN tasks t ON t.id = a.task_id WHERE t.assignee_id = $1 AND t.seq > $2 "
                       "ORDER BY 8",
                       Params().add(user).add(after)),
               readAttachment);
  }

  // Deleting and listing in one statement makes the returned ids exactly those of the rows
  // removed.
  std::vector<std::string> deleteAttachmentsOf(const std::string& taskId) override {
    return all(db_.run("DELETE FROM attachments WHERE task_id = $1 RETURNING id", Params().add(taskId)),
               [](const Result& q, int i) { return q.text(i, 0); });
  }

  // A session last used exactly at the cutoff stays. The references returned tell the caller which
  // sessions ended.
  std::vector<SessionRef> deleteSessionsUsedBefore(const std::string& cutoff) override {
    return all(
        db_.run("DELETE FROM sessions WHERE last_used_at < $1 RETURNING user_id, token_hash", Params().add(cutoff)),
        readSessionRef);
  }

  // RETURNING 1 yields one row per deleted invite, so the row count is the number removed. An
  // invite expiring exactly at `now` already counts as spent.
  std::int64_t deleteSpentInvites(const std::string& now) override {
    return db_.run("DELETE FROM invites WHERE used_at IS NOT NULL OR expires_at <= $1 RETURNING 1", Params().add(now))
        .rows();
  }

  std::vector<std::string> attachmentIds() override {
    return all(db_.run("SELECT id FROM attachments"), [](const Result& q, int i) { return q.text(i, 0); });
  }

  void deleteSessionsOf(std::int64_t user) override {
    db_.run("DELETE FROM sessions WHERE user_id = $1", Params().add(user));
  }

  // Open means not used yet; an expired but unused invite is deleted too.
  void deleteOpenInvitesBy(std::int64_t user) override {
    db_.run("DELETE FROM invites WHERE created_by = $1 AND used_at IS NULL", Params().add(user));
  }

  void deleteHistoryOf(const std::string& taskId) override {
    db_.run("DELETE FROM history WHERE task_id = $1", Params().add(taskId));
  }

  // Overwrites every column except the id, so pass a row that was read first and then changed; a
  // field left blank would be stored blank.
  void updateUser(const UserRow& u) override {
    db_.run(
        "UPDATE users SET username = $2, username_key = $3, display_name = $4, friend_id = $5, password_hash = $6, "
        "created_at = $7, username_skeleton = $8 WHERE id = $1",
        Params().add(u.id).add(u.username).add(u.usernameKey).add(u.display_name).add(u.friend_id).add(u.passwordHash).add(
            u.created_at).add(u.usernameSkeleton));
  }

 private:
  pg::Connection& db_;
  std::string_view origin_;  // empty in a read transaction, which announces nothing
};

// One transaction on a connection; rolled back unless committed. A connection that the server
// dropped since its last use (a restart, a fail-over) is found out at BEGIN, before any work
// ran, so it is connected again and the transaction begun once more.
class Transaction {
 public:
  // A failed BEGIN is retried once, and only when the connection proves lost; an error on a live
  // connection goes to the caller. If the second BEGIN throws too, the constructor has not
  // finished, so the destructor sends no ROLLBACK.
  Transaction(pg::Connection& db, const char* begin) : db_(db) {
    if (!db_.alive()) db_.reconnect();
    try {
      db_.exec(begin);
    } catch (const pg::Error&) {
      if (db_.alive()) throw;
      db_.reconnect();
      db_.exec(begin);
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Often runs while an exception from the work is unwinding, when a second one leaving the
  // destructor would end the process; hence the catch.
  ~Transaction() {
    if (open_) {
      try {
        db_.exec("ROLLBACK");
      } catch (const pg::Error&) {
        // The connection is gone, and the server rolled the transaction back with it.
      }
    }
  }
  void commit() {
    // Cleared before COMMIT is sent, so that a COMMIT that throws is not followed by a ROLLBACK
    // from the destructor.
    open_ = false;
    db_.exec("COMMIT");
  }

 private:
  pg::Connection& db_;
  bool open_ = true;
};

}  // namespace

PgStore::PgStore(const std::string& url, unsigned readers) : url_(url), origin_(newOriginTag()), writer_(url) {
  if (const std::string encoding = writer_.setting("server_encoding"); encoding != "UTF8") {
    throw std::runtime_error("the PostgreSQL database must use the UTF8 encoding, not " + encoding);
  }
  // The schema is brought up to date on the writer before any reader connection is opened.
  migrate(writer_);
  // At least one reader is opened: with `readers` = 0, read() would have no connection to take.
  for (unsigned i = 0; i < std::max(1u, readers); ++i) readers_.add(pg::Connection(url));
}

void PgStore::read(const std::function<void(StoreTx&)>& work) {
  auto db = readers_.take();
  // REPEATABLE READ makes all the queries of `work` see the same snapshot, so a seq and the rows
  // read beside it agree. `tx` is declared after `db` and so destroyed first: a rollback runs
  // while the connection is still held here.
  Transaction tx(*db, "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  PgTx store(*db);
  work(store);
  tx.commit();
}

void PgStore::write(const std::function<void(StoreTx&)>& work) {
  // writer_ is one connection shared by all threads, so the mutex is held until the transaction
  // has ended. Together with the row lock below, this makes sequence numbers commit in the order
  // they are handed out: 42 cannot become visible before 41.
  std::lock_guard lock(writeMutex_);
  Transaction tx(writer_, "BEGIN");
  // The writers of every instance queue here, one at a time, until this transaction ends.
  writer_.run("SELECT seq FROM counter WHERE id = 1 FOR UPDATE");
  // The tag goes into this store's notices, by which its own listener recognises and skips them.
  PgTx store(writer_, origin_);
  work(store);
  tx.commit();
}

// The connections are opened on the first call, so an instance that never needs them holds none;
// call_once keeps simultaneous first callers from each opening a set.
ConnectionPool<pg::Connection>& PgStore::aside() {
  // Two: a third upload waits for one of them rather than opening ever more connections.
  std::call_once(asideOpened_, [this] {
    for (int i = 0; i < 2; ++i) aside_.add(pg::Connection(url_));
  });
  return aside_;
}

void PgStore::hearOtherInstances(OutsideChangeSink heard) {
  const std::lock_guard lock(listenerMutex_);
  // Destroying the old listener joins its thread, so the old sink is no longer called once the new
  // one starts. An empty `heard` just stops the listening. The sink must not call this method
  // itself, as the join would wait for its own thread.
  listener_.reset();
  if (heard) listener_ = std::make_unique<PgChangeListener>(url_, origin_, std::move(heard));
}

// Throws whatever the path, so a caller cannot take the call for a finished backup.
void PgStore::backupTo(const std::filesystem::path&) {
  throw std::runtime_error("a PostgreSQL database is backed up with pg_dump, not by murvel_server");
}

}  // namespace murvel::server
