// The storage seam of the service: rows as the service keeps them and the transactions it runs
// on them. The rules live above this line; below it is one engine (SQLite or PostgreSQL),
// hand-written SQL for each, so that what a transaction means is the same on both:
// - write(): one writer at a time, the sequence number taken inside the transaction, so commit
//   order is sequence order and nobody sees 11 before 10;
// - read(): a consistent snapshot, any number at once.
// Time stamps are texts in the one form the clients read ("2025-03-01T09:30:00Z").
#pragma once

#include "server/store/SessionEnd.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murvel::server {

struct UserRow {
  std::int64_t id = 0;
  std::string username;
  std::string usernameKey;  // the name as compared (UserName.h): unique
  std::string display_name;
  std::string friend_id;
  std::string passwordHash;  // argon2id, libsodium's string form
  std::string created_at;
  std::string usernameSkeleton;  // what the key looks like (UserName.h); empty for a deleted account
};

struct SessionRow {
  std::string tokenHash;  // SHA-256 of the token, hex; the token itself is never stored
  std::int64_t userId = 0;
  std::string device;
  std::string created_at;
  std::string last_used_at;
};

struct InviteRow {
  std::string codeHash;  // SHA-256 of the code, hex
  std::optional<std::int64_t> createdBy;  // none: made by the operator
  std::string created_at;
  std::string expires_at;
  std::optional<std::int64_t> usedBy;
};

/// One side of a friendship: `owner` sees `friendUser`. Every friendship is two rows.
struct ContactRow {
  std::int64_t id = 0;
  std::int64_t owner = 0;
  std::int64_t friendUser = 0;
  std::string status;  // "pending" or "active"
  bool incoming = false;  // this side was asked and has not answered
  bool allowTheirTasks = false;  // the friend may give tasks to the owner
  std::string folder;
  std::int64_t seq = 0;
};

struct TaskRow {
  std::string id;
  std::int64_t creator = 0;
  std::int64_t assignee = 0;
  std::string title;
  std::string notes;
  std::optional<std::string> deadline;
  bool deadline_has_time = false;
  std::string status;
  std::optional<std::string> close_comment;
  std::optional<std::string> decline_reason;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> accepted_at;
  std::optional<std::string> done_at;
  std::optional<std::string> confirmed_at;
  bool deleted = false;
  std::int64_t seq = 0;
};

struct HistoryRow {
  std::int64_t seq = 0;
  std::string taskId;
  std::optional<std::int64_t> actor;
  std::string kind;
  std::optional<std::string> text;
  std::string created_at;
};

struct AttachmentRow {
  std::string id;
  std::string taskId;
  std::string name;
  std::int64_t size = 0;
  std::string mime;
  std::optional<std::int64_t> uploader;
  std::string created_at;
  std::int64_t seq = 0;  // of the change that added it: the order of a task's files
};

/// What another instance on the same database (or another process on the same data folder)
/// committed, as this one heard it: a change, or sessions it ended.
struct OutsideChange {
  std::vector<std::int64_t> users;  // whom the change concerns
  // Some notices may have been missed: the change may concern anyone, and any session may have
  // ended since.
  bool everyone = false;
  std::int64_t seq = 0;  // of the change; 0 when no change is known to have been committed
  std::vector<SessionEnd> ended = {};  // the sessions it ended
};
using OutsideChangeSink = std::function<void(const OutsideChange&)>;

/// The work of one transaction. In a read transaction every write throws.
class StoreTx {
 public:
  virtual ~StoreTx() = default;

  /// Takes the next value of the service's one counter (write transactions only).
  virtual std::int64_t nextSeq() = 0;
  virtual std::int64_t currentSeq() = 0;
  /// Write transactions: tells the other instances on this database that the change `seq`
  /// concerns `users`; they hear of it only when the transaction commits. Nothing where no other
  /// instance can share the database.
  virtual void announce(const std::vector<std::int64_t>& /*users*/, std::int64_t /*seq*/) {}
  /// The same for sessions ended in this transaction: the other instances close their streams.
  virtual void announceEnded(const std::vector<SessionEnd>& /*ended*/) {}

  virtual std::int64_t insertUser(const UserRow& user) = 0;  // returns the new id
  virtual std::optional<UserRow> userById(std::int64_t id) = 0;
  virtual std::optional<UserRow> userByKey(const std::string& usernameKey) = 0;
  /// The account registered under exactly this name (the oldest, were there several).
  virtual std::optional<UserRow> userByName(const std::string& username) = 0;
  /// Some account whose name looks like one with this skeleton.
  virtual std::optional<UserRow> userBySkeleton(const std::string& skeleton) = 0;
  virtual std::optional<UserRow> userByFriendId(const std::string& friendId) = 0;

  virtual void insertSession(const SessionRow& session) = 0;
  virtual std::optional<SessionRow> session(const std::string& tokenHash) = 0;
  virtual void touchSession(const std::string& tokenHash, const std::string& now) = 0;
  virtual void deleteSession(const std::string& tokenHash) = 0;
  /// Every session of these users, in no order.
  virtual std::vector<SessionRef> sessionsOf(const std::vector<std::int64_t>& users) = 0;

  virtual void insertInvite(const InviteRow& invite) = 0;
  virtual std::optional<InviteRow> invite(const std::string& codeHash) = 0;
  virtual void useInvite(const std::string& codeHash, std::int64_t user, const std::string& now) = 0;

  virtual std::vector<ContactRow> contactsOf(std::int64_t owner) = 0;
  virtual std::optional<ContactRow> contact(std::int64_t id) = 0;
  virtual std::optional<ContactRow> contactBetween(std::int64_t owner, std::int64_t friendUser) = 0;
  virtual std::int64_t insertContact(const ContactRow& contact) = 0;  // returns the new id
  virtual void updateContact(const ContactRow& contact) = 0;
  virtual void deleteContact(std::int64_t id) = 0;

  virtual void insertTask(const TaskRow& task) = 0;
  virtual void updateTask(const TaskRow& task) = 0;
  virtual std::optional<TaskRow> task(const std::string& id) = 0;
  /// Tasks where `user` is creator or assignee and seq > after, tombstones included, by seq,
  /// handed to `each` one at a time (the same row, read afresh each time): a sync of thousands
  /// never holds them all.
  virtual void eachTaskOf(std::int64_t user, std::int64_t after, const std::function<void(const TaskRow&)>& each) = 0;
  /// The same tasks as a list.
  std::vector<TaskRow> tasksOf(std::int64_t user, std::int64_t after) {
    std::vector<TaskRow> rows;
    eachTaskOf(user, after, [&](const TaskRow& row) { rows.push_back(row); });
    return rows;
  }

  virtual void insertHistory(const HistoryRow& item) = 0;
  virtual std::vector<HistoryRow> history(const std::string& taskId) = 0;

  virtual void insertAttachment(const AttachmentRow& attachment) = 0;
  virtual std::optional<AttachmentRow> attachment(const std::string& id) = 0;
  virtual std::vector<AttachmentRow> attachmentsOf(const std::string& taskId) = 0;
  /// The attachments of tasksOf(user, after), in upload order.
  virtual std::vector<AttachmentRow> attachmentsOfUser(std::int64_t user, std::int64_t after) = 0;
  /// Removes the task's attachment rows and returns their ids (the files go after the commit).
  virtual std::vector<std::string> deleteAttachmentsOf(const std::string& taskId) = 0;

  // Housekeeping and account removal.
  /// Removes the sessions last used before `cutoff`; which they were.
  virtual std::vector<SessionRef> deleteSessionsUsedBefore(const std::string& cutoff) = 0;
  /// Removes the invitations that are used or expired at `now`; how many.
  virtual std::int64_t deleteSpentInvites(const std::string& now) = 0;
  /// The ids of every attachment row.
  virtual std::vector<std::string> attachmentIds() = 0;
  virtual void deleteSessionsOf(std::int64_t user) = 0;
  /// Removes the user's invitations that nobody has used yet.
  virtual void deleteOpenInvitesBy(std::int64_t user) = 0;
  virtual void deleteHistoryOf(const std::string& taskId) = 0;
  /// Rewrites every column but the id.
  virtual void updateUser(const UserRow& user) = 0;
};

class ServiceStore {
 public:
  virtual ~ServiceStore() = default;

  /// Runs `work` in one read snapshot.
  virtual void read(const std::function<void(StoreTx&)>& work) = 0;
  /// read() for a lookup of a few rows (a session on every request), on connections kept for
  /// such reads where the engine gains by it.
  virtual void lookup(const std::function<void(StoreTx&)>& work) { read(work); }
  /// Runs `work` in one write transaction and commits it; an exception rolls it back and comes
  /// out unchanged. Writers run one after another.
  virtual void write(const std::function<void(StoreTx&)>& work) = 0;
  /// A consistent copy of the whole database to `file`, while others go on reading and writing.
  virtual void backupTo(const std::filesystem::path& file) = 0;
  /// From now on `heard` learns, on a thread of the store's own, of the changes other instances
  /// announce and the sessions they end; an empty one stops that, and returns once no call is
  /// under way. On the embedded engine the others are processes on the same file (the operator's
  /// commands beside the running service), which announce nothing: what they commit is heard as
  /// a change that may concern everyone.
  virtual void hearOtherInstances(OutsideChangeSink /*heard*/) {}
};

}  // namespace murvel::server
