// Leaving the service. An account is removed in one transaction: its sessions and open
// invitations, both sides of every friendship, and every task it is a party of.
//
// A task always has two parties and its states need both (only the assignee finishes, only the
// creator confirms), so a task whose other party left could never move again. Such tasks become
// tombstones, as if their creator had deleted them: the friend's next sync drops them. What the
// person wrote goes with them (notes, comments, reasons, history, files); the title stays, as it
// does on every tombstone. The user row itself stays as an empty placeholder, because the
// tombstones still name it; its name is freed for a new registration and nothing can sign in as it.
#include "server/service/Service.h"
#include "server/service/ServiceError.h"
#include "server/service/ServiceText.h"
#include "server/service/UserName.h"


namespace murvel::server {

void Service::deleteAccount(std::int64_t user, const std::string& password, const std::string& peer) {
  std::optional<UserRow> row;
  store_.read([&](StoreTx& tx) { row = tx.userById(user); });
  if (!row) throw ServiceError(404, "Учётная запись не найдена");
  // A token left on a shared computer must not be enough to delete someone: the password is
  // asked again, and guessing it is slowed down like signing in.
  auto attempt = throttle_.reserve(peer, row->usernameKey);
  if (!attempt.allowed()) throw tooManyAttempts(attempt, "Слишком много неудачных попыток");
  if (password.size() > 1024 || !hasher_.verify(row->passwordHash, password)) {
    attempt.failed();
    throw ServiceError(403, "Неверный пароль");
  }
  attempt.succeeded();
  removeAccount(user);
}

bool Service::deleteUser(const std::string& username) {
  std::optional<UserRow> row;
  store_.read([&](StoreTx& tx) { row = userByTypedName(tx, username); });
  if (!row) return false;
  removeAccount(row->id);
  return true;
}

void Service::removeAccount(std::int64_t user) {
  std::vector<std::string> removedFiles;
  change([&](StoreTx& tx) -> Changed {
    auto account = tx.userById(user);
    if (!account) throw ServiceError(404, "Учётная запись не найдена");
    const std::string now = nowText();
    Changed changed{{user}, tx.nextSeq()};
    for (const ContactRow& mine : tx.contactsOf(user)) {
      tx.deleteContact(mine.id);
      if (const auto theirs = tx.contactBetween(mine.friendUser, user)) tx.deleteContact(theirs->id);
      changed.users.push_back(mine.friendUser);
    }
    for (TaskRow task : tx.tasksOf(user, 0)) {
      for (std::string& id : tx.deleteAttachmentsOf(task.id)) removedFiles.push_back(std::move(id));
      tx.deleteHistoryOf(task.id);
      changed.users.push_back(task.creator == user ? task.assignee : task.creator);
      task.deleted = true;
      task.notes.clear();
      task.close_comment.reset();
      task.decline_reason.reset();
      task.updated_at = now;
      task.seq = changed.seq;
      tx.updateTask(task);
    }
    tx.deleteSessionsOf(user);
    tx.announceEnded({SessionEnd{user, std::nullopt}});
    tx.deleteOpenInvitesBy(user);
    // Keys no registration or friend request can produce: names are trimmed, codes lose spaces.
    const std::string placeholder = " deleted " + std::to_string(user);
    tx.updateUser(UserRow{user, "", placeholder, "", placeholder, "", account->created_at, ""});
    return changed;
  });
  // Its event streams end at once, on every instance.
  publishEnded({SessionEnd{user, std::nullopt}});
  // As for a deleted task: the rows are gone with the commit, the files follow.
  files_.removed(removedFiles);
}

}  // namespace murvel::server
