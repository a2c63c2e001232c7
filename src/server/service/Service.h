// The service's rules over the store: accounts, sessions, invitations, friendships, shared tasks,
// their history and files. Every operation is on behalf of one signed-in user (or of nobody, for
// registration, login and the operator's invitation) and either returns the records as that user
// sees them or throws ServiceError with the status and the Russian text for the client.
//
// Authorisation is part of each operation, never left to the caller: a user sees and changes only
// their own contacts and the tasks and files where they are creator or assignee; everything else
// is 404, exactly as if it did not exist.
#pragma once

#include "core/remote/RemoteRecords.h"
#include "core/text/RecordWriter.h"
#include "server/service/Api.h"
#include "server/service/AttachmentStore.h"
#include "server/service/Caller.h"
#include "server/service/Housekeeping.h"
#include "server/service/LoginThrottle.h"
#include "server/service/Secrets.h"
#include "server/service/ServiceError.h"
#include "server/store/ServiceStore.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murvel::server {

struct NewTask {
  std::string assignee;  // the friend's friend_id
  std::string title;
  std::string notes;
  std::optional<std::string> deadline;
  bool deadline_has_time = false;
};

struct TaskEdit {
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::optional<std::string> deadline;  // "" clears the deadline
  std::optional<bool> deadline_has_time;
};

class Service {
 public:
  /// Passwords shorter than this are refused at registration.
  static constexpr std::size_t minPasswordLength = 8;

  Service(ServiceStore& store, AttachmentStore& files, PasswordHasher& hasher, HousekeepingOptions housekeeping = {});

  void setChangeSink(ChangeSink sink);
  void setSessionEndSink(SessionEndSink sink);

  // Accounts and sessions.
  AuthResponse registerUser(const std::string& invite, const std::string& username, const std::string& displayName,
                            const std::string& password, const std::string& device);
  AuthResponse login(const std::string& username, const std::string& password, const std::string& device,
                     const std::string& peer);
  /// Ends the session of this token; false when there was none.
  bool logout(std::string_view token);
  std::optional<std::int64_t> authenticate(std::string_view token);
  /// authenticate() with the session's key.
  std::optional<SessionRef> signIn(std::string_view token);
  /// The current sequence number, read with the check that `session` still exists.
  std::optional<std::int64_t> helloSeq(const SessionRef& session);
  /// Those of `sessions` that no longer exist.
  std::vector<SessionEnd> endedAmong(const std::vector<SessionRef>& sessions);
  /// A code valid for `days` (1 to 365); `by` is the inviting user, or none for the operator.
  InviteResponse newInvite(std::optional<std::int64_t> by, std::int64_t days);

  /// The SyncResponse as JSON text, written while the rows are read.
  RecordText sync(std::int64_t user, std::int64_t after);
  std::int64_t currentSeq();

  // Friends.
  RemoteContact addFriend(std::int64_t user, const std::string& friendId);
  RemoteContact acceptFriend(std::int64_t user, std::int64_t contactId);
  void removeFriend(std::int64_t user, std::int64_t contactId);
  RemoteContact updateFriend(std::int64_t user, std::int64_t contactId, const std::optional<std::string>& folder,
                             std::optional<bool> allowTheirTasks);

  // Shared tasks. A change's caller may come with a token yet to be checked: it is checked in
  // the change's own transaction (NotSignedIn when the session is unknown or over).
  RemoteTask createTask(const Caller& who, const NewTask& task);
  RemoteTask task(std::int64_t user, const std::string& id);
  RemoteTask act(const Caller& who, const std::string& id, const std::string& action, const std::string& comment);
  void comment(const Caller& who, const std::string& id, const std::string& text);
  RemoteTask editTask(const Caller& who, const std::string& id, const TaskEdit& edit);
  void deleteTask(const Caller& who, const std::string& id);

  // Attachments.
  /// The name reduced to what is kept: the last path component, without control characters.
  /// Throws 400 when nothing usable is left; 404/409 when the task is not the user's or deleted.
  std::string checkUpload(std::int64_t user, const std::string& taskId, std::string_view name);
  RemoteAttachment commitUpload(std::int64_t user, const std::string& taskId, std::string_view name,
                                std::string_view mime, const std::filesystem::path& temp, std::int64_t size);
  Download openDownload(std::int64_t user, const std::string& attachmentId);

  // Housekeeping and leaving.
  SweepReport sweep();
  /// The signed-in person deletes their own account, with their password checked again.
  void deleteAccount(std::int64_t user, const std::string& password, const std::string& peer);
  /// The operator deletes an account by name; false when there is none.
  bool deleteUser(const std::string& username);

 private:
  // What a write transaction changed: whom it concerns and the sequence number it took.
  struct Changed {
    std::vector<std::int64_t> users;
    std::int64_t seq = 0;
  };
  // Runs `work` in a write transaction and, after it commits, tells the sink.
  void change(const std::function<Changed(StoreTx&)>& work);
  // The same on behalf of `who`, whose session, if not yet checked, is checked first in the
  // same transaction; `work` gets the user.
  void change(const Caller& who, const std::function<Changed(StoreTx&, std::int64_t user)>& work);
  // Announces a change to other instances within its transaction.
  static Changed announced(StoreTx& tx, Changed changed);
  // Tells the sink of a committed change.
  void publish(const Changed& changed);
  // Tells the session end sink of sessions a committed transaction ended.
  void publishEnded(const std::vector<SessionEnd>& ended);
  // The user of the session with this token hash; an idle one is deleted (none), one in use is
  // touched at most once a minute. Within a write transaction.
  std::optional<std::int64_t> sessionUserIn(StoreTx& tx, const std::string& tokenHash);
  // The task for a party of it; 404 for everyone else.
  static TaskRow partyTask(StoreTx& tx, std::int64_t user, const std::string& id);
  std::string newFriendIdIn(StoreTx& tx);
  void removeAccount(std::int64_t user);
  // The 429 of a check the throttle refused: `what` happened, and when to try again.
  static ServiceError tooManyAttempts(const LoginThrottle::Attempt& refused, const std::string& what);

  ServiceStore& store_;
  AttachmentStore& files_;
  PasswordHasher& hasher_;
  LoginThrottle throttle_;
  Housekeeping housekeeping_;
  std::mutex sinkMutex_;
  ChangeSink sink_;
  SessionEndSink endSink_;
};

}  // namespace murvel::server
