// The service as the HTTP layer sees it: one blocking call per JSON request, plus the few calls
// that transfers and the event stream need. Everything here is thread-safe; every call may block
// on the database or on password hashing, so the HTTP layer runs them on its worker pool, never
// on an I/O thread.
//
// For the HTTP layer:
// - `handle` serves every JSON endpoint under "/api" except "/events", uploads
//   ("POST /tasks/<id>/attachments?name=…") and downloads ("GET /attachments/<id>"). It does its
//   own routing, authentication and body reading; a body longer than maxJsonBody is refused with
//   413, but the HTTP layer should refuse it from Content-Length before reading it (jsonTooLarge()).
// - Every non-2xx reply body is {"error": "<Russian text>"} and can be sent as it is; a 500 has
//   its cause in ApiReply::detail for the log. "GET /health" answers {"status":"ok"} without a token.
// - Registration, login and account deletion check or hash a password (their endpoints say so:
//   Endpoint::hashesPassword): the HTTP layer runs them on threads of their own, so that a flood
//   of them never delays the rest.
// - A 429 or 503 may say when to try again (ApiReply::retryAfter): send it as Retry-After.
// - `peer` is the address login failures are counted by: the proxy's address unless the HTTP
//   layer knows the real client's.
// - Uploads: checkUpload before the body is read (auth, task access, name); then stream the body
//   into newUploadTemp(), counting bytes (413 past maxUploadSize), then commitUpload. On any
//   failure after newUploadTemp the HTTP layer removes the temp file (commitUpload removes it itself).
// - The change sink is called after each commit, on the committing thread, with every user the
//   change concerns (the actor included) and the new sequence number. It must not block.
// - The session end sink is called the same way when sessions end (a logout, a deleted account,
//   the housekeeping's expiry), so that their event streams close at once. An event stream knows
//   its session (signIn) and checks it once more after it subscribed (helloSeq), so that a session
//   that ended in between cannot leave a stream open.
#pragma once

#include "server/service/Housekeeping.h"
#include "server/store/ServiceStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace murvel::server {

class HashingChildren;

struct ApiRequest {
  std::string method;  // "GET", "POST", "PATCH", "DELETE", …
  std::string target;  // path after "/api", with the query: "/sync?after=12"
  std::string bearer;  // token from "Authorization: Bearer …", or empty
  std::string body;
  std::string peer;  // client address, for login rate limits
};

struct ApiReply {
  unsigned status = 200;
  std::string body;         // JSON text; {"error": "…"} for every non-2xx status
  std::int64_t userId = 0;  // 0 = anonymous; for the log line only
  std::string detail;       // for the log only, never sent: the cause of a 500
  // A long body (a sync) comes as these pieces instead, `body` then empty: they are sent one
  // after another, never joined into one more copy.
  std::vector<std::string> pieces;
  unsigned retryAfter = 0;  // seconds, sent as Retry-After with a 429 or 503; 0: no such header

  /// The body's length in bytes, whichever form it has.
  std::size_t size() const;
};

/// An attachment opened for download. Owns the descriptor.
class Download {
 public:
  Download(int fd, std::int64_t size, std::string name, std::string mime);
  Download(Download&& other) noexcept;
  Download& operator=(Download&& other) noexcept;
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
  ~Download();

  int fd() const { return fd_; }
  /// Gives the descriptor away (for a body type that closes it itself).
  int release();
  std::int64_t size() const { return size_; }
  const std::string& name() const { return name_; }  // as uploaded: data, never a path
  const std::string& mime() const { return mime_; }

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::string name_;
  std::string mime_;
};

using ChangeSink = std::function<void(const std::vector<std::int64_t>& userIds, std::int64_t seq)>;
using SessionEndSink = std::function<void(const std::vector<SessionEnd>& ended)>;

struct ApiOptions {
  std::filesystem::path dataDir;  // holds murvel.db and attachments/; created when missing
  // Argon2id cost. The defaults are libsodium's interactive limits; tests pass the minimum.
  unsigned long long pwhashOps = 0;  // 0: crypto_pwhash_OPSLIMIT_INTERACTIVE
  std::size_t pwhashMem = 0;         // 0: crypto_pwhash_MEMLIMIT_INTERACTIVE
  unsigned readers = 4;              // read connections besides the single writer
  HousekeepingOptions housekeeping = {};
  // "postgresql://…": the records and the attachments' contents live in that database instead
  // of dataDir's murvel.db and attachments/; dataDir only spools files in transit.
  std::string database = {};
  // The server's hashing children (HashingChildren.h); none: hashes are made in this process,
  // as the commands beside the server do.
  std::shared_ptr<HashingChildren> hashingChildren = {};
};

class Api {
 public:
  static constexpr std::size_t maxJsonBody = 1024 * 1024;
  static constexpr std::int64_t maxUploadSize = 100LL * 1024 * 1024;

  /// Opens (creating or migrating) the data folder. Throws std::runtime_error with a message for
  /// the operator when it cannot.
  static std::unique_ptr<Api> open(const ApiOptions& options);
  virtual ~Api() = default;

  /// Every JSON endpoint: routing, authentication, body reading, the operation.
  virtual ApiReply handle(const ApiRequest& request) = 0;

  /// The user of a bearer token, or nothing (then answer 401 with unauthorized()).
  virtual std::optional<std::int64_t> authenticate(std::string_view bearer) = 0;
  /// authenticate(), with the session: what an event stream needs to be closed when it ends.
  virtual std::optional<SessionRef> signIn(std::string_view bearer) = 0;
  /// The last committed sequence number.
  virtual std::int64_t currentSeq() = 0;
  /// currentSeq() as the "hello" of a stream of `session`; nothing when the session has ended.
  virtual std::optional<std::int64_t> helloSeq(const SessionRef& session) = 0;
  /// Those of `sessions` that have ended, in one read: for the streams' sessions after notices
  /// of their end may have gone unheard.
  virtual std::vector<SessionEnd> endedAmong(const std::vector<SessionRef>& sessions) = 0;

  /// Before an upload's body is read: the task exists for `user`, the name is usable. A 2xx reply
  /// means go on; anything else is the reply to send.
  virtual ApiReply checkUpload(std::int64_t user, std::string_view taskId, std::string_view name) = 0;
  /// A fresh local temporary file of the attachment store for the body to be streamed into.
  virtual std::filesystem::path newUploadTemp() = 0;
  /// The body is complete in `tempPath` (`size` bytes): store it under a random id with its
  /// row, tell the parties. The reply is the one to send; the temp file is gone afterwards.
  virtual ApiReply commitUpload(std::int64_t user, std::string_view taskId, std::string_view name,
                                std::string_view mime, const std::filesystem::path& tempPath, std::int64_t size) = 0;
  /// The file for either party of its task, or the reply to send (404 for everyone else).
  virtual std::variant<Download, ApiReply> openDownload(std::int64_t user, std::string_view attachmentId) = 0;

  virtual void setChangeSink(ChangeSink sink) = 0;
  virtual void setSessionEndSink(SessionEndSink sink) = 0;
  /// The changes other instances on the same database commit, heard on a thread of the store's
  /// (nothing on the embedded engine); an empty sink stops that.
  virtual void setOutsideChangeSink(OutsideChangeSink sink) = 0;
  /// An invitation not made by any user (the first account's way in); returns the code.
  virtual std::string makeInvite(int days) = 0;
  /// A complete backup while the service runs, in the folder `target` (absent or empty): the
  /// database and the attachment files it names, itself a data folder. The number of files.
  virtual std::int64_t backupTo(const std::filesystem::path& target) = 0;

  /// One housekeeping pass: idle sessions, spent invitations, orphaned files.
  virtual SweepReport housekeep() = 0;
  /// The operator removes an account by user name; false when there is none.
  virtual bool deleteUser(const std::string& username) = 0;

  // Replies the HTTP layer sends itself, with the same texts as handle.
  static ApiReply unauthorized();  // 401
  static ApiReply jsonTooLarge();  // 413, for a JSON body
  static ApiReply uploadTooLarge();  // 413, for a file
  static ApiReply passwordChecksBusy();  // 503 with Retry-After: too many password checks waiting
  static ApiReply error(unsigned status, std::string_view russianText);
};

}  // namespace murvel::server
