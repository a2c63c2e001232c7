/*
 * Runs a scripted HTTP or HTTPS server inside the test process, plus a bare listening socket that
 * never replies. The server library hands a request to one catch-all handler on a worker thread,
 * which copies it into a record, looks up the script for its method and target, and writes the
 * resulting reply out whole or in chunks. Scripts and records are shared between the test's thread
 * and the workers under one mutex. A separate atomic stop flag lets chunked replies end when the
 * service is destroyed.
 */
#include "FakeService.h"

#include "Process.h"
#include "core/text/JsonWriters.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace murvel::testing {

namespace {

// Scripts are stored and looked up under this one form, such as "GET /api/sync?after=0"; the
// method's case counts.
std::string key(const std::string& method, std::string_view target) { return method + " " + std::string(target); }

void send(const Reply& reply, httplib::Response& response, const std::shared_ptr<std::atomic<bool>>& stopping) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (reply.chunks.empty()) {
    response.set_content(reply.body, reply.contentType.c_str());
    return;
  }
  // The library calls this provider after the handler has returned, so it owns a copy of the reply
  // and shares the flag instead of referring to either.
  response.set_chunked_content_provider(reply.contentType, [reply, stopping](std::size_t, httplib::DataSink& sink) {
    for (const std::string& chunk : reply.chunks) {
      if (reply.chunkDelay.count() > 0) std::this_thread::sleep_for(reply.chunkDelay);
      // The flag is read after the delay, so destroying the service may wait for one chunkDelay.
      // Returning false makes the library drop the connection.
      if (*stopping || !sink.write(chunk.data(), chunk.size())) return false;
    }
    // Without done() the terminating chunk is never sent, so the client sees a broken transfer.
    // This comes before the keepOpen wait, so cutOff wins when both are set.
    if (reply.cutOff) return false;
    while (reply.keepOpen && !*stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sink.done();
    return true;
  });
}

}  // namespace

// With no "?" find() gives npos, and substr(0, npos) is the whole target.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::string RecordedRequest::query() const {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, value] : headers) {
    // Sizes are compared first: strncasecmp alone would accept "Content-Type" for "Content", and a
    // string_view need not end in a null.
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

Reply Reply::json(const json::value& document, int status) {
  Reply r;
  r.status = status;
  r.body = json::compact(document);
  return r;
}

Reply Reply::text(std::string body, int status, std::string contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

Reply Reply::empty(int status) { return text("", status); }

Reply Reply::redirect(std::string location, int status) {
  Reply r = empty(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Reply Reply::events(std::vector<std::string> chunks, int status) {
  Reply r;
  r.status = status;
  r.contentType = "text/event-stream";
  r.chunks = std::move(chunks);
  return r;
}

TlsFiles makeSelfSignedCertificate(const std::filesystem::path& directory) {
  TlsFiles files{directory / "certificate.pem", directory / "key.pem"};
  // The address is given as a subjectAltName because clients check an IP host against that entry.
  // "-nodes" leaves the key unencrypted, so the server loads it without a passphrase.
  const RunResult r = run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                           "subjectAltName=IP:127.0.0.1", "-keyout", files.privateKey.string(), "-out",
                           files.certificate.string()});
  if (r.status != 0) throw std::runtime_error("openssl req failed: " + r.err);
  return files;
}

FakeService::FakeService() : FakeService(std::make_unique<httplib::Server>(), "http") {}

FakeService::FakeService(const TlsFiles& tls)
    : FakeService(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.privateKey.c_str()), "https") {}

FakeService::FakeService(std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)), stopping_(std::make_shared<std::atomic<bool>>(false)) {
  // A certificate or key that cannot be loaded shows up here, before any thread exists that would
  // need joining.
  if (!server_->is_valid()) throw std::runtime_error("FakeService: cannot set up the server");
  const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request{req.method, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      // The server library adds the peer's addresses as headers of its own; the client sent none.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      request.headers.emplace_back(name, value);
    }
    send(answer(request), res, stopping_);
  };
  // Every path, also one whose decoded form holds line breaks (which "." does not match).
  const std::string anyPath = "[\\s\\S]*";
  server_->Get(anyPath, handle);
  server_->Post(anyPath, handle);
  server_->Put(anyPath, handle);
  server_->Patch(anyPath, handle);
  server_->Delete(anyPath, handle);
  server_->Options(anyPath, handle);
  // Binding happens before the thread starts, so the port is known once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeService: cannot listen on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only stops a server that is already running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  *stopping_ = true;
  // The flag must already be set here: the server's shutdown waits for its workers, and one
  // holding a keepOpen reply leaves its loop only on that flag.
  server_->stop();
  thread_.join();
}

std::string FakeService::url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

void FakeService::on(const std::string& method, const std::string& target, Reply reply) {
  // The lambda keeps the reply and returns a fresh copy for each request, so one script answers
  // any number of them.
  on(method, target, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeService::on(const std::string& method, const std::string& target, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[key(method, target)] = std::move(handler);
}

Reply FakeService::answer(const RecordedRequest& request) {
  // The handler is copied out under the lock and called after it is released. It may therefore
  // call on() or requests() itself without deadlock, and a slow one does not hold up other
  // requests.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so requests that end in the 404 below are kept too.
    requests_.push_back(request);
    auto found = handlers_.find(key(request.method, request.target));
    // "/api/sync?after=0" is tried whole, then as "/api/sync". A script for "/api/sync?after=1"
    // matches neither.
    if (found == handlers_.end()) found = handlers_.find(key(request.method, request.path()));
    if (found != handlers_.end()) handler = found->second;
  }
  if (!handler) {
    return Reply::json(json::object{{"error", "no reply scripted for " + key(request.method, request.target)}}, 404);
  }
  return handler(request);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeService::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

RecordedRequest FakeService::lastRequest() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) throw std::logic_error("FakeService: no request arrived");
  return requests_.back();
}

void FakeService::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

SilentService::SilentService() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so the kernel picks a free one at bind, and getsockname reads it
  // back into the same address.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // close() may overwrite errno, so it is saved first. The descriptor is closed here because a
    // constructor that throws never gets its destructor run.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "SilentService: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

SilentService::~SilentService() { ::close(fd_); }

std::string SilentService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace murvel::testing
