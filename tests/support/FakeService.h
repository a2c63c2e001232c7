// A stand-in for the remote service in tests: a real HTTP server on 127.0.0.1 at a random port,
// on its own thread, that answers from a script and records every request it gets.
//
//   FakeService service;
//   service.on("GET", "/api/sync", Reply::json(toJson(sync)));
//   MurvelAPI api(service.url(), "token");
//   api.sync(0);
//   EXPECT_EQ(service.lastRequest().target, "/api/sync?after=0");
#pragma once

#include "core/text/Json.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace murvel::testing {

/// One request as the service received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent: "/api/tasks/a%2Fb?x=1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string path() const;   // target before "?"
  std::string query() const;  // target after "?", or ""
  /// The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

/// What the service answers.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  /// When not empty, the body is sent as these pieces one by one (chunked), `chunkDelay` before
  /// each, instead of `body`. Then, with keepOpen, the reply stays open until the service stops;
  /// with cutOff, the connection is dropped without ending the reply (a transfer broken midway).
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunkDelay{0};
  bool keepOpen = false;
  bool cutOff = false;
  /// Further headers of the reply ("Location" for a redirect).
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(const json::value& document, int status = 200);
  static Reply text(std::string body, int status = 200, std::string contentType = "text/plain");
  static Reply empty(int status = 204);
  /// A redirect to `location` with no body.
  static Reply redirect(std::string location, int status = 302);
  /// An event stream ("text/event-stream") made of these raw pieces.
  static Reply events(std::vector<std::string> chunks, int status = 200);
};

/// A certificate and its private key, PEM files.
struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

/// Makes a self-signed certificate for 127.0.0.1 (valid for a day) in `directory` with the
/// openssl command; throws std::runtime_error when that fails.
TlsFiles makeSelfSignedCertificate(const std::filesystem::path& directory);

class FakeService {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  /// Starts listening at once; throws std::runtime_error when it cannot.
  FakeService();
  /// The same service speaking HTTPS with this certificate; url() then starts with "https://".
  explicit FakeService(const TlsFiles& tls);
  /// Stops the server (ending replies held open) and joins its thread.
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  /// "http://127.0.0.1:<port>" (or "https://…"), the base URL to give the client.
  std::string url() const;
  int port() const { return port_; }

  /// Scripts the answer to `method` on `target`. A target with a query matches only that exact
  /// target; one without matches its path with any query (the exact form wins). A later script
  /// for the same method and target replaces the earlier one. Unscripted requests get 404 with
  /// {"error": "no reply scripted for <method> <target>"}.
  void on(const std::string& method, const std::string& target, Reply reply);
  void on(const std::string& method, const std::string& target, Handler handler);

  /// Every request so far, in the order they arrived.
  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  /// The latest request; throws std::logic_error when there was none.
  RecordedRequest lastRequest() const;
  void clearRequests();

 private:
  FakeService(std::unique_ptr<httplib::Server> server, std::string scheme);
  Reply answer(const RecordedRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::thread thread_;
  int port_ = 0;
  std::shared_ptr<std::atomic<bool>> stopping_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> requests_;
};

/// A service that takes connections and never answers: the kernel accepts them into the listen
/// queue and nobody ever reads. For timeouts.
class SilentService {
 public:
  SilentService();  // throws std::system_error
  ~SilentService();
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;

  std::string url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace murvel::testing
