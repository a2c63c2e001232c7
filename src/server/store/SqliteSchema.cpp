// The schema, as numbered steps compiled into the program. PRAGMA user_version counts the steps
// applied; each step and its new number commit together, so a failure leaves the previous
// version intact. Append steps; never edit one that has shipped.
//
// A step is SQL, and where SQL cannot do the work (ICU's rules for user names) a function of the
// program that runs after it, in the same transaction.
#include "server/service/UserName.h"
#include "server/store/SchemaVersion.h"
#include "server/store/SqliteStore.h"

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace murvel::server {

namespace {

// Gives every account the key and skeleton of its name (UserName.h). The keys are moved out of
// the way first, to texts no name produces, since one name's new key may be another's old one
// ("ss" was the key of "ss" and becomes that of "ß").
void keyUserNames(sqlite::Connection& db) {
  std::vector<StoredName> names;
  {
    sqlite::Use q(db.cached("SELECT id, username FROM users"));
    while (q->step()) names.push_back(StoredName{q->integer(0), q->text(1)});
  }
  db.exec("UPDATE users SET username_key = char(31) || id WHERE username <> ''");
  auto& update = db.cached("UPDATE users SET username_key = ?2, username_skeleton = ?3 WHERE id = ?1");
  for (const StoredNameKeys& k : storedNameKeys(std::move(names))) {
    sqlite::Use use(update);
    update.bind(1, k.id).bind(2, k.key).bind(3, k.skeleton);
    update.run();
  }
}

struct Step {
  const char* sql;
  void (*then)(sqlite::Connection&) = nullptr;
};

const Step steps[] = {
    // 1: accounts, friendships, shared tasks and their files.
    {R"sql(
CREATE TABLE counter (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  seq INTEGER NOT NULL
) STRICT;
INSERT INTO counter (id, seq) VALUES (1, 0);

CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  friend_id TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  device TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;
CREATE INDEX sessions_user ON sessions (user_id);

CREATE TABLE invites (
  code_hash TEXT PRIMARY KEY,
  created_by INTEGER REFERENCES users (id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_by INTEGER REFERENCES users (id) ON DELETE SET NULL,
  used_at TEXT
) STRICT, WITHOUT ROWID;

CREATE TABLE contacts (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  friend_user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('pending', 'active')),
  incoming INTEGER NOT NULL CHECK (incoming IN (0, 1)),
  allow_their_tasks INTEGER NOT NULL CHECK (allow_their_tasks IN (0, 1)),
  folder TEXT NOT NULL,
  seq INTEGER NOT NULL,
  UNIQUE (owner_id, friend_user_id),
  CHECK (owner_id <> friend_user_id)
) STRICT;

CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  creator_id INTEGER NOT NULL REFERENCES users (id),
  assignee_id INTEGER NOT NULL REFERENCES users (id),
  title TEXT NOT NULL,
  notes TEXT NOT NULL,
  deadline TEXT,
  deadline_has_time INTEGER NOT NULL CHECK (deadline_has_time IN (0, 1)),
  status TEXT NOT NULL,
  close_comment TEXT,
  decline_reason TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  accepted_at TEXT,
  done_at TEXT,
  confirmed_at TEXT,
  deleted INTEGER NOT NULL CHECK (deleted IN (0, 1)),
  seq INTEGER NOT NULL,
  CHECK (creator_id <> assignee_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX tasks_creator ON tasks (creator_id, seq);
CREATE INDEX tasks_assignee ON tasks (assignee_id, seq);

CREATE TABLE history (
  seq INTEGER PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
  actor_id INTEGER REFERENCES users (id) ON DELETE SET NULL,
  kind TEXT NOT NULL,
  text TEXT,
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX history_task ON history (task_id, seq);

CREATE TABLE attachments (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  mime TEXT NOT NULL,
  uploader_id INTEGER REFERENCES users (id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  seq INTEGER NOT NULL
) STRICT, WITHOUT ROWID;
CREATE INDEX attachments_task ON attachments (task_id, seq);
)sql"},
    // 2: the housekeeping sweep finds idle sessions and spent invitations by time.
    {R"sql(
CREATE INDEX sessions_last_used ON sessions (last_used_at);
CREATE INDEX invites_expiry ON invites (expires_at);
)sql"},
    // 3: a sync reads a user's tasks in order of change from these indexes alone. Through the
    // narrow ones each row cost a second descent, by its text id, into the table (a fifth of the
    // time of a large sync). They begin as the narrow ones did, so they serve those queries too.
    {R"sql(
CREATE INDEX tasks_creator_rows ON tasks (creator_id, seq, id, assignee_id, title, notes, deadline,
  deadline_has_time, status, close_comment, decline_reason, created_at, updated_at, accepted_at, done_at,
  confirmed_at, deleted);
CREATE INDEX tasks_assignee_rows ON tasks (assignee_id, seq, id, creator_id, title, notes, deadline,
  deadline_has_time, status, close_comment, decline_reason, created_at, updated_at, accepted_at, done_at,
  confirmed_at, deleted);
DROP INDEX tasks_creator;
DROP INDEX tasks_assignee;
)sql"},
    // 4: names are compared by their NFKC case-folded key, and refused when they look like one
    // taken. Sign-in looks a name up as typed first, then by its key; registration by key and
    // skeleton.
    {R"sql(
ALTER TABLE users ADD COLUMN username_skeleton TEXT NOT NULL DEFAULT '';
CREATE INDEX users_username ON users (username);
CREATE INDEX users_skeleton ON users (username_skeleton);
)sql",
     keyUserNames},
};

int userVersion(sqlite::Connection& db) {
  sqlite::Use q(db.cached("PRAGMA user_version"));
  return q->step() ? static_cast<int>(q->integer(0)) : 0;
}

}  // namespace

int SqliteStore::schemaVersion() { return static_cast<int>(std::size(steps)); }

void migrate(sqlite::Connection& db) {
  const int newest = SqliteStore::schemaVersion();
  for (;;) {
    db.exec("BEGIN IMMEDIATE");
    try {
      // Read inside the write transaction: a second process migrating at the same time waits
      // for this one and then finds nothing left to do.
      const int version = userVersion(db);
      if (version > newest) {
        refuseNewerSchema(version, newest);
      }
      if (version == newest) {
        db.exec("COMMIT");
        return;
      }
      db.exec(steps[version].sql);
      if (steps[version].then != nullptr) steps[version].then(db);
      // PRAGMA takes no parameters; the number is ours.
      db.exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
      db.exec("COMMIT");
    } catch (...) {
      db.exec("ROLLBACK");
      throw;
    }
  }
}

}  // namespace murvel::server
