// What the service's end-to-end tests share: a real murvel_server process on a temporary data
// folder, and a raw HTTP/1.1 client that sends exactly the bytes a test gives it (half requests,
// lying headers, slow senders), which no ordinary client would.
#pragma once

#include "support/Process.h"

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murvel::testing {

/// murvel_server --data `dataDir` on a free port of 127.0.0.1 (plus `extraArgs`, e.g. --database
/// or a certificate), ready when constructed. With `quiet`, its request log goes to /dev/null (a
/// long run would fill the pipe and stall it). url() is "http://…" or, with a certificate, "https://…".
class ServerProcess {
 public:
  explicit ServerProcess(const std::filesystem::path& dataDir, bool quiet = false,
                         const std::vector<std::string>& extraArgs = {});
  ~ServerProcess();

  const std::string& url() const { return url_; }
  /// What the server printed on stdout at start, up to the line with its address.
  const std::string& greeting() const { return greeting_; }
  int port() const { return port_; }
  Process& process() { return *process_; }
  /// Sends `signal` and waits for the exit: its status (128 + signal when killed).
  int stop(int signal);

 private:
  std::unique_ptr<Process> process_;
  std::string url_;
  std::string greeting_;
  int port_ = 0;
  bool stopped_ = false;
};

/// `murvel_server invite --data DIR` (plus `extraArgs`, e.g. --database): the code from the last
/// line of its output.
std::string makeInviteCode(const std::filesystem::path& dataDir, const std::vector<std::string>& extraArgs = {});

struct HttpReply {
  int status = 0;  // 0: the connection closed without a reply
  std::string head;
  std::string body;
  boost::json::value json() const;  // the body parsed; null when it is not JSON
  std::string error() const;        // the body's "error" text, or ""
};

/// One connection to 127.0.0.1:`port`, from the loopback address `source` (another client as
/// far as the server can tell).
class RawConnection {
 public:
  explicit RawConnection(int port, const std::string& source = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  /// Sends the bytes; false when the server had already closed the connection.
  bool send(const std::string& bytes);
  /// Reads one reply (head and a Content-Length body) within `timeout`.
  HttpReply readReply(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Reads whatever arrives until `needle` appears or the time runs out; all read so far.
  std::string readUntil(const std::string& needle, std::chrono::milliseconds timeout);
  /// Whether the server closed the connection within `timeout` (reading and dropping data).
  bool closedWithin(std::chrono::milliseconds timeout);
  int fd() const { return fd_; }

 private:
  /// One read of what has arrived within `timeout`; false when nothing came or the peer closed.
  bool readMore(std::chrono::milliseconds timeout);

  int fd_ = -1;
  bool closed_ = false;
  std::string pending_;
};

/// A request as a client library would write it, with Content-Length when there is a body.
std::string httpRequest(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& token = "", const std::vector<std::string>& headers = {});

/// One request on a fresh connection.
HttpReply call(int port, const std::string& method, const std::string& target, const std::string& body = "",
               const std::string& token = "");

}  // namespace murvel::testing

namespace murvel::testing {

/// Sends one JSON request somewhere (over HTTP, or straight to an Api): method, target after
/// "/api", body, token.
using JsonCaller = std::function<HttpReply(const std::string& method, const std::string& target,
                                           const std::string& body, const std::string& token)>;

/// Two friends, Anna and Boris, who allows Anna's tasks, and one task from Anna to Boris,
/// made through `send` from the invitation `inviteCode`.
struct SharedPair {
  std::string annaToken, borisToken, borisFriendId, taskId;
};
SharedPair makeSharedPair(const JsonCaller& send, const std::string& inviteCode);

/// A JsonCaller over plain HTTP to a server process.
JsonCaller overHttp(const ServerProcess& server);

/// GET /api/events with `token` on 127.0.0.1:`port`, once its "hello" has arrived.
std::unique_ptr<RawConnection> openEventStream(int port, const std::string& token);
/// Whether the event stream ended within `timeout`: its last chunk came and the server closed
/// the connection (the notices before it are read and dropped).
bool eventStreamEnded(RawConnection& events, std::chrono::milliseconds timeout);
/// POST /api/login as one of a SharedPair's people ("anna", "boris"): a new session's token.
std::string loginAgain(int port, const std::string& username, const std::string& device);

}  // namespace murvel::testing
