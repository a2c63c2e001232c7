// Accounts, sessions, invitations and synchronisation.
#include "server/service/Service.h"

#include "server/service/RecordBuilder.h"
#include "server/service/ServiceError.h"
#include "server/service/ServiceText.h"
#include "server/service/UserName.h"

#include "core/remote/RemoteRecordText.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace murvel::server {

namespace {

// Counted in bytes, while the minimum length is counted in characters. Login applies it before any
// hashing, whether or not the name exists.
constexpr std::size_t maxPasswordBytes = 1024;
// One text for an unknown name and for a wrong password, so the answer does not tell which it was.
const char* const loginFailed = "Неверное имя пользователя или пароль";

// Sessions are touched at most once a minute: every request would otherwise be a write.
bool staleUse(const std::string& lastUsed, const std::string& now) {
  // In a time text shaped like YYYY-MM-DDTHH:MM:SS the first 16 characters end with the minute.
  // 10:15:59 and 10:16:00 therefore count as different, though one second apart.
  return lastUsed.substr(0, 16) != now.substr(0, 16);
}

}  // namespace

ServiceError Service::tooManyAttempts(const LoginThrottle::Attempt& refused, const std::string& what) {
  // Adding 59 rounds up to whole minutes: 60 gives 1 and 61 gives 2, so the text never names too
  // short a wait.
  const auto minutes = (refused.retryAfter().count() + 59) / 60;
  return ServiceError(429, what + ". Попробуйте через " + std::to_string(minutes) + " мин.", refused.retryAfter());
}

Service::Service(ServiceStore& store, AttachmentStore& files, PasswordHasher& hasher,
                 HousekeepingOptions housekeeping)
    : store_(store), files_(files), hasher_(hasher), housekeeping_(store, files, housekeeping) {}

void Service::setChangeSink(ChangeSink sink) {
  std::lock_guard lock(sinkMutex_);
  sink_ = std::move(sink);
}

void Service::setSessionEndSink(SessionEndSink sink) {
  std::lock_guard lock(sinkMutex_);
  endSink_ = std::move(sink);
}

Service::Changed Service::announced(StoreTx& tx, Changed changed) {
  // A sequence number of 0 means that nothing changed, so neither this nor publish() tells anyone.
  if (changed.seq != 0) tx.announce(changed.users, changed.seq);
  return changed;
}

void Service::publish(const Changed& changed) {
  if (changed.seq == 0) return;
  // The sink is copied under the lock and called outside it, so a slow sink does not hold up other
  // threads, and one that sets a new sink does not deadlock. publishEnded() works the same way.
  ChangeSink sink;
  {
    std::lock_guard lock(sinkMutex_);
    sink = sink_;
  }
  if (sink) sink(changed.users, changed.seq);
}

void Service::publishEnded(const std::vector<SessionEnd>& ended) {
  if (ended.empty()) return;
  SessionEndSink sink;
  {
    std::lock_guard lock(sinkMutex_);
    sink = endSink_;
  }
  if (sink) sink(ended);
}

// The sink is told only after write() has returned, so a listener that syncs at once finds the
// change. If `work` throws, publish() is not reached.
void Service::change(const std::function<Changed(StoreTx&)>& work) {
  Changed changed;
  store_.write([&](StoreTx& tx) { changed = announced(tx, work(tx)); });
  publish(changed);
}

void Service::change(const Caller& who, const std::function<Changed(StoreTx&, std::int64_t user)>& work) {
  Changed changed;
  // Carries the refusal out of the transaction. Throwing inside it would undo the deletion of an
  // idle session, so NotSignedIn is thrown after write() returns.
  bool refused = false;
  store_.write([&](StoreTx& tx) {
    if (!who.checked()) {
      const auto user = sessionUserIn(tx, who.tokenHash());
      // Committed all the same: an idle session is deleted on the way.
      if (!user) {
        refused = true;
        return;
      }
      // From here on who.user() can be used whether the caller came already checked or with a
      // token.
      who.checkedAs(*user);
    }
    changed = announced(tx, work(tx, who.user()));
  });
  if (refused) throw NotSignedIn();
  publish(changed);
}

TaskRow Service::partyTask(StoreTx& tx, std::int64_t user, const std::string& id) {
  // A malformed id never reaches the store. It gets the same 404 as a missing task and as one the
  // user has no part in.
  auto row = isObjectId(id) ? tx.task(id) : std::nullopt;
  if (!row || (row->creator != user && row->assignee != user)) throw ServiceError(404, "Задача не найдена");
  return *row;
}

// Draws until an id is free. The answer holds only within `tx`, so the user must be inserted in
// the same transaction, as registerUser() does.
std::string Service::newFriendIdIn(StoreTx& tx) {
  for (;;) {
    std::string id = newFriendId();
    if (!tx.userByFriendId(id)) return id;
  }
}

AuthResponse Service::registerUser(const std::string& invite, const std::string& username,
                                   const std::string& displayName, const std::string& password,
                                   const std::string& device) {
  const std::string name = checkedUsername(username);
  const std::string display = checkedDisplayName(displayName, name);
  if (text::characterCount(password) < minPasswordLength) {
    throw ServiceError(400, "Пароль должен быть не короче " + std::to_string(minPasswordLength) + " символов");
  }
  if (password.size() > maxPasswordBytes) throw ServiceError(400, "Пароль слишком длинный");
  // Invitations are found by the hash of the normalised code; newInvite() must prepare the code in
  // the same way or no invitation would match.
  const std::string inviteHash = sha256Hex(normaliseCode(invite));
  const auto requireInvite = [&](StoreTx& tx, const std::string& now) {
    const auto found = tx.invite(inviteHash);
    // Times are compared as texts, which needs one fixed format. An invitation whose expiry equals
    // `now` has already expired.
    if (!found || found->usedBy || found->expires_at <= now) {
      throw ServiceError(403, "Приглашение недействительно: его нет, оно истекло или уже использовано");
    }
  };
  // Without a valid invitation nobody gets the service to spend a password hash. Hashing takes
  // a while and much memory, so it happens outside the write lock, and the invitation is checked
  // again inside it.
  store_.read([&](StoreTx& tx) { requireInvite(tx, nowText()); });
  const std::string passwordHash = hasher_.hash(password);
  const std::string token = newToken();
  const std::string key = usernameKey(name);
  const std::string skeleton = usernameSkeleton(key);
  AuthResponse reply;
  store_.write([&](StoreTx& tx) {
    const std::string now = nowText();
    requireInvite(tx, now);
    // The exact key is tried before the look-alike skeleton, so a name that is simply taken gets
    // the more precise message.
    if (tx.userByKey(key)) throw ServiceError(409, "Это имя пользователя уже занято");
    if (tx.userBySkeleton(skeleton)) {
      throw ServiceError(409, "Это имя слишком похоже на имя другого пользователя: выберите другое");
    }
    // The id 0 only fills the place until insertUser() returns the real one, which the invitation
    // and the session below need.
    UserRow user{0, name, key, display, newFriendIdIn(tx), passwordHash, now, skeleton};
    user.id = tx.insertUser(user);
    tx.useInvite(inviteHash, user.id, now);
    tx.insertSession(SessionRow{sha256Hex(token), user.id, cleanLabel(device, 200), now, now});
    reply = AuthResponse{token, RemoteUser{user.id, user.username, user.display_name, user.friend_id}};
  });
  return reply;
}

AuthResponse Service::login(const std::string& username, const std::string& password, const std::string& device,
                            const std::string& peer) {
  // Counted by the key, so that "Anna", "ANNA" and "ＡＮＮＡ" share one count.
  const std::string key = usernameKey(text::trimWithNewlines(username));
  // Reserved before the password is looked at, then settled by failed() or succeeded() once the
  // result is known.
  auto attempt = throttle_.reserve(peer, key);
  if (!attempt.allowed()) throw tooManyAttempts(attempt, "Слишком много неудачных попыток входа");
  std::optional<UserRow> user;
  store_.read([&](StoreTx& tx) { user = userByTypedName(tx, username); });
  // An unknown name runs verifyDummy() and then yields false through the comma operator, so it
  // costs a check as a known name does. The check runs between the two transactions, so neither is
  // held open while a password is hashed.
  const bool ok = password.size() <= maxPasswordBytes &&
                  (user ? hasher_.verify(user->passwordHash, password) : (hasher_.verifyDummy(password), false));
  if (!ok) {
    attempt.failed();
    throw ServiceError(401, loginFailed);
  }
  attempt.succeeded();
  const std::string token = newToken();
  store_.write([&](StoreTx& tx) {
    const std::string now = nowText();
    tx.insertSession(SessionRow{sha256Hex(token), user->id, cleanLabel(device, 200), now, now});
  });
  return AuthResponse{token, RemoteUser{user->id, user->username, user->display_name, user->friend_id}};
}

// The deletion and its announcement share one transaction, and the local sink hears of it
// afterwards. `ended` stays empty for an unknown token, which gives both no notice and the result
// false.
bool Service::logout(std::string_view token) {
  const std::string hash = sha256Hex(token);
  std::vector<SessionEnd> ended;
  store_.write([&](StoreTx& tx) {
    const auto session = tx.session(hash);
    if (!session) return;
    tx.deleteSession(hash);
    ended = {SessionEnd{session->userId, sessionKey(hash)}};
    tx.announceEnded(ended);
  });
  publishEnded(ended);
  return !ended.empty();
}

std::optional<std::int64_t> Service::authenticate(std::string_view token) {
  const auto session = signIn(token);
  if (!session) return std::nullopt;
  return session->user;
}

// Most of the work is avoided for a session already touched in the current minute: one lookup
// answers it without a write. Otherwise sessionUserIn() reads the session again inside a write
// transaction, so one deleted in between is refused.
std::optional<SessionRef> Service::signIn(std::string_view token) {
  if (token.empty()) return std::nullopt;
  const std::string hash = sha256Hex(token);
  std::optional<SessionRow> session;
  store_.lookup([&](StoreTx& tx) { session = tx.session(hash); });
  if (!session) return std::nullopt;
  if (session->last_used_at >= housekeeping_.sessionCutoff() && !staleUse(session->last_used_at, nowText()))
    return SessionRef{session->userId, sessionKey(hash)};
  // Idle too long, or due to be touched: decided again where it can be written.
  std::optional<std::int64_t> user;
  store_.write([&](StoreTx& tx) { user = sessionUserIn(tx, hash); });
  if (!user) return std::nullopt;
  return SessionRef{*user, sessionKey(hash)};
}

// The session check and the number come from the same lookup. An empty result means the session is
// gone, not that there were no changes.
std::optional<std::int64_t> Service::helloSeq(const SessionRef& session) {
  std::optional<std::int64_t> seq;
  store_.lookup([&](StoreTx& tx) {
    for (const SessionRef& open : tx.sessionsOf({session.user})) {
      if (open.key == session.key) seq = tx.currentSeq();
    }
  });
  return seq;
}

// Asks the store once for the open sessions of all distinct users, then searches that list. Given
// (3,a), (3,b) and (5,c), it asks for users 3 and 5; if (3,a) and (5,c) come back, (3,b) has
// ended. The result keeps the order of the input.
std::vector<SessionEnd> Service::endedAmong(const std::vector<SessionRef>& sessions) {
  std::vector<SessionEnd> ended;
  if (sessions.empty()) return ended;
  std::vector<std::int64_t> users;
  users.reserve(sessions.size());
  for (const SessionRef& session : sessions) users.push_back(session.user);
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  std::vector<SessionRef> open;
  store_.read([&](StoreTx& tx) { open = tx.sessionsOf(users); });
  // Sorting and searching must use the same order, or binary_search() would miss sessions that are
  // open.
  const auto order = [](const SessionRef& a, const SessionRef& b) {
    return std::tie(a.user, a.key) < std::tie(b.user, b.key);
  };
  std::sort(open.begin(), open.end(), order);
  for (const SessionRef& session : sessions) {
    if (!std::binary_search(open.begin(), open.end(), session, order))
      ended.push_back(SessionEnd{session.user, session.key});
  }
  return ended;
}

SweepReport Service::sweep() {
  SweepReport report = housekeeping_.sweep();
  publishEnded(report.endedSessions);
  return report;
}

std::optional<std::int64_t> Service::sessionUserIn(StoreTx& tx, const std::string& tokenHash) {
  const auto session = tx.session(tokenHash);
  if (!session) return std::nullopt;
  // A session last used exactly at the cutoff is still valid, in agreement with the >= in
  // signIn().
  if (session->last_used_at < housekeeping_.sessionCutoff()) {
    // Idle too long: gone now rather than at the next sweep.
    tx.deleteSession(tokenHash);
    return std::nullopt;
  }
  const std::string now = nowText();
  if (staleUse(session->last_used_at, now)) tx.touchSession(tokenHash, now);
  return session->userId;
}

InviteResponse Service::newInvite(std::optional<std::int64_t> by, std::int64_t days) {
  if (days < 1 || days > 365) throw ServiceError(400, "Приглашение действует от 1 до 365 дней");
  // The readable code exists only in this reply; the store receives its hash, so a lost code
  // cannot be read back.
  InviteResponse reply{newInviteCode(), daysFromNowText(days)};
  store_.write([&](StoreTx& tx) {
    tx.insertInvite(InviteRow{sha256Hex(normaliseCode(reply.code)), by, nowText(), reply.expires_at, std::nullopt});
  });
  return reply;
}

std::int64_t Service::currentSeq() {
  std::int64_t seq = 0;
  store_.read([&](StoreTx& tx) { seq = tx.currentSeq(); });
  return seq;
}

// The sequence number, tasks, files and contacts are all read in one read transaction, and the
// text is built inside it because the rows are written out as they arrive.
RecordText Service::sync(std::int64_t user, std::int64_t after) {
  RecordText text;
  store_.read([&](StoreTx& tx) {
    RecordBuilder records(tx, user);
    SyncWriter out(tx.currentSeq());
    std::unordered_map<std::string, std::vector<AttachmentRow>> files;
    // Attachments are grouped by task beforehand, so the loop over tasks needs no query of its own
    // for each one.
    for (AttachmentRow& a : tx.attachmentsOfUser(user, after)) files[a.taskId].push_back(std::move(a));
    const std::vector<AttachmentRow> none;
    // One record serves all rows. This works because fillTask() overwrites or clears each field it
    // maps, and the history is never set here.
    RemoteTask record;
    tx.eachTaskOf(user, after, [&](const TaskRow& row) {
      const auto it = files.find(row.id);
      records.fillTask(record, row, it != files.end() ? it->second : none);
      out.task(record);
    });
    const auto contacts = records.contacts();
    // finish() consumes the writer, hence the move; it comes last, after the final task has been
    // written.
    text = std::move(out).finish(contacts, records.user(user));
  });
  return text;
}

}  // namespace murvel::server
