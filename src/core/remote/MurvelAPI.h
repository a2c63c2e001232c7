// The client of the remote service: one server, at most one bearer token. Every operation is a
// plain blocking call that runs one HTTP request on its own connection, so any number of them
// may run at once from different threads on one instance.
//
// Failures it detects itself are RemoteError with the Russian text to show; local file problems
// are std::system_error. The token never appears in an error text, and nothing is logged.
#pragma once

#include "core/remote/Account.h"
#include "core/remote/RemoteError.h"
#include "core/remote/RemoteRecords.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace murvel {

class CurlRequest;

/// How long the client's requests may take. The defaults are the product's; tests pass shorter ones.
struct RemoteTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  std::chrono::milliseconds request{std::chrono::seconds(60)};    // a JSON call, start to end
  std::chrono::milliseconds transfer{std::chrono::seconds(600)};  // upload, download: no byte moving this long
  std::chrono::milliseconds events{std::chrono::seconds(3600)};   // event stream: no byte arriving this long
};

class MurvelAPI {
 public:
  using Timeouts = RemoteTimeouts;

  /// How far one upload or download has come, as the progress handler is told it.
  struct TransferProgress {
    std::string name;  // the file's own name
    bool upload = false;
    std::int64_t done = 0;   // bytes moved so far
    std::int64_t total = 0;  // the whole size; 0 while unknown
    bool finished = false;   // the last report of this transfer, however it ended
  };
  using ProgressHandler = std::function<void(const TransferProgress&)>;

  /// The invitation that newInvite returns: the code and its expiry as the server writes it.
  struct Invite {
    std::string code;
    std::string expires;
    bool operator==(const Invite&) const = default;
  };

  /// `server` is trimmed of white space and line breaks, then of every "/" at either end.
  MurvelAPI(std::string_view server, std::optional<std::string> token, Timeouts timeouts = {});
  explicit MurvelAPI(const Account& account, Timeouts timeouts = {});
  MurvelAPI(const MurvelAPI&) = delete;
  MurvelAPI& operator=(const MurvelAPI&) = delete;

  /// "  https://host/ \n" -> "https://host".
  static std::string normaliseServer(std::string_view server);

  const std::string& server() const { return server_; }
  std::optional<std::string> token() const;
  /// Affects the requests built afterwards.
  void setToken(std::optional<std::string> token);
  /// Watches the uploads and downloads started afterwards: the handler is called on the
  /// transferring thread now and then while bytes move, and once more with `finished` when the
  /// transfer ends. None by default. What it throws ends the transfer and comes out of it.
  void onTransferProgress(ProgressHandler handler);

  // Accounts. Neither stores the account nor changes this client's token.
  Account registerAccount(const std::string& invite, const std::string& username, const std::string& displayName,
                          const std::string& password, const std::string& device);
  Account login(const std::string& username, const std::string& password, const std::string& device);
  void logout();

  /// Everything after sequence number `after` (0: the whole state).
  SyncResponse sync(std::int64_t after);

  // Friends and invitations.
  RemoteContact addFriend(const std::string& friendId);
  RemoteContact acceptFriend(std::int64_t contactId);
  void removeFriend(std::int64_t contactId);
  /// Sends only what is given; with neither, the body is {}.
  RemoteContact updateFriend(std::int64_t contactId, std::optional<std::string> folder, std::optional<bool> allowTasks);
  Invite newInvite(std::int64_t days);

  // Shared tasks.
  /// `to` is the friend's friend_id; `deadline` a "YYYY-MM-DD" day (hasTime false) or an ISO 8601
  /// date-time in UTC (hasTime true).
  RemoteTask createTask(const std::string& to, const std::string& title, const std::string& notes,
                        std::optional<std::string> deadline, bool hasTime);
  /// One task, with its history.
  RemoteTask task(const std::string& id);
  /// "accept", "decline", "done", "confirm", "reopen" (sent as given); the comment always goes.
  RemoteTask action(const std::string& id, const std::string& action, const std::string& comment);
  void comment(const std::string& id, const std::string& text);
  /// Sends only what is given; a deadline goes with its flag (false when hasTime is absent), and
  /// hasTime alone is not sent.
  RemoteTask editTask(const std::string& id, std::optional<std::string> title, std::optional<std::string> notes,
                      std::optional<std::string> deadline, std::optional<bool> hasTime);
  void deleteTask(const std::string& id);

  // Attachments.
  /// The largest file upload accepts: 100 MiB.
  static constexpr std::int64_t maxUploadSize = 100LL * 1024 * 1024;
  /// Sends the file's bytes as they are to the task. A file over 100 MiB is refused with
  /// RemoteError 413 "Файл больше 100 МБ" before anything is sent; an unreadable one with
  /// std::system_error.
  void upload(const std::string& taskID, const std::filesystem::path& fileURL);
  /// Saves the attachment into `folder` (created with its parents; the Downloads folder when
  /// none is given) under its own name reduced to a plain file name, or "name (2).ext", "name (3).ext",
  /// … when that is taken, and returns where it went. Nothing is left behind after a failure,
  /// and no existing file is ever replaced.
  std::filesystem::path download(const RemoteAttachment& attachment,
                                 const std::optional<std::filesystem::path>& folder = std::nullopt);
  /// The content type by the file name's extension, in any letter case: "report.PDF" ->
  /// "application/pdf"; unknown or none -> "application/octet-stream".
  static std::string mime(const std::filesystem::path& fileURL);

  // Change events.
  /// Follows the server's change events and calls onChange with the sequence number of every
  /// "change" or "hello" event, one call after another in stream order, on the calling thread.
  /// Returns when the server ends the stream or `stop` is requested; throws RemoteError when the
  /// stream cannot be opened, the reply is not 200, or the connection fails, and whatever
  /// onChange throws.
  void listen(const std::function<void(std::int64_t)>& onChange, std::stop_token stop = {});

  /// Fails with the RemoteError every request would fail with when the address is unusable or
  /// names no service (nothing, or the never-resolving placeholder); sends nothing. Lets a
  /// command say so before it asks the person anything.
  void checkServer() const;

 private:
  std::string url(const std::string& path) const;
  // A request to `path` with the Authorization header when there is a token.
  std::unique_ptr<CurlRequest> request(const std::string& method, const std::string& path) const;
  std::string send(CurlRequest& request) const;
  std::string callRaw(const std::string& method, const std::string& path,
                      const std::optional<json::object>& body = std::nullopt) const;
  template <class Record>
  Record call(const std::string& method, const std::string& path,
              const std::optional<json::object>& body = std::nullopt) const;
  ProgressHandler progressHandler() const;

  std::string server_;
  Timeouts timeouts_;
  mutable std::mutex mutex_;  // guards token_ and progress_
  std::optional<std::string> token_;
  ProgressHandler progress_;
};

}  // namespace murvel
