/*
 * Starts the real server binary as a child process and talks to it over plain sockets, so that
 * tests see the exact bytes, timing and closing of connections. ServerProcess reads the greeting
 * to learn the port; httpRequest() builds the request text, RawConnection sends it and collects
 * the reply, and call() joins the two for a single exchange. Received bytes gather in one buffer
 * per connection, which waiting for text leaves alone and reading a reply consumes. On top of
 * this, makeSharedPair() registers two users through a caller function, so the same setup works
 * over HTTP or any other transport.
 */
#include "ServiceHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace murvel::testing {

namespace fs = std::filesystem;

ServerProcess::ServerProcess(const fs::path& dataDir, bool quiet, const std::vector<std::string>& extraArgs) {
  // Port 0 makes the system choose a free port, so servers of parallel tests do not collide; the
  // real one is read from the greeting.
  std::vector<std::string> argv{MURVEL_SERVER_BINARY, "--data", dataDir.string(), "--listen", "127.0.0.1:0"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  // The shell gets the binary as $0 and the remaining arguments as "$@", so none of them needs
  // quoting. With exec the server takes over the shell's process, and signals sent to that pid
  // reach the server itself.
  if (quiet) argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null"});
  process_ = std::make_unique<Process>(
      argv, std::map<std::string, std::string>{
                {"MURVEL_SERVER_LISTEN", ""}, {"MURVEL_SERVER_DATA", ""}, {"MURVEL_SERVER_DATABASE", ""}});
  // The last line of the greeting names the address: "Слушаю http://127.0.0.1:PORT".
  for (;;) {
    // The 60 seconds apply to each line, not to the whole start. When no line comes, the error
    // carries what the server wrote to stderr, which is nothing in quiet mode.
    const auto line = process_->readLine(std::chrono::seconds(60));
    if (!line) throw std::runtime_error("murvel_server did not start: " + process_->readAllStderr(std::chrono::seconds(1)));
    greeting_ += *line + "\n";
    const auto at = line->find("http");
    if (line->starts_with("Слушаю") && at != std::string::npos) {
      url_ = line->substr(at);
      port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
      return;
    }
  }
}

// A test that ends early, for example on a failed assertion, leaves no server behind.
ServerProcess::~ServerProcess() {
  if (!stopped_) stop(SIGKILL);
}

int ServerProcess::stop(int signal) {
  // Set before anything that may fail, so the destructor does not try to stop the process a second
  // time.
  stopped_ = true;
  process_->kill(signal);
  return process_->wait(std::chrono::seconds(30));
}

std::string makeInviteCode(const fs::path& dataDir, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> argv{MURVEL_SERVER_BINARY, "invite", "--days", "2", "--data", dataDir.string()};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  const RunResult r = run(argv);
  if (r.status != 0) throw std::runtime_error("murvel_server invite failed: " + r.err);
  auto out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // The code is the last line: "note\nCODE\n" loses its final newline and then everything up to
  // the remaining one, leaving "CODE".
  return out.substr(out.rfind('\n') + 1);
}

// A body that is not valid JSON, an empty one included, gives a null value instead of an
// exception, so callers can examine any reply.
boost::json::value HttpReply::json() const {
  boost::system::error_code ec;
  auto value = boost::json::parse(body, ec);
  return ec ? boost::json::value() : value;
}

// Returns an empty string when the body is not an object or has no text under "error", so a test
// can simply check that it is not empty.
std::string HttpReply::error() const {
  const auto value = json();
  if (!value.is_object()) return {};
  const auto* text = value.as_object().if_contains("error");
  return text && text->is_string() ? std::string(text->as_string()) : std::string();
}

// Binds to `source` before connecting, so a test can appear to the server as another client
// address, such as 127.0.0.2. The port is left at zero and the system picks one.
RawConnection::RawConnection(int port, const std::string& source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  const auto fail = [this](const std::string& what) {
    // Saved first, because close() may overwrite errno. The socket is closed here since a
    // destructor does not run for an object whose constructor throws.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw std::system_error(error, std::generic_category(), what);
  };
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1) fail("not an IPv4 address: " + source);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) fail("bind " + source);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns true once all bytes are handed to the kernel. On false a part of them may already have
// gone out.
bool RawConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send() may accept fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error; otherwise SIGPIPE would kill the whole test program.
    const auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// False means either that nothing came in time or that the connection is over; closed_ tells the
// two apart.
bool RawConnection::readMore(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // A negative timeout would make poll() wait for ever, so a deadline already passed is turned
  // into a look without waiting.
  if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count()))) <= 0) return false;
  // Large reads: a reply of megabytes then costs no read call per 64 KiB.
  thread_local std::vector<char> buffer(1024 * 1024);
  // Connections on the same thread share the buffer, which is fine because its contents are copied
  // into pending_ before anything else can read into it.
  const auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  // Zero is an orderly close by the peer and a negative result an error such as a reset; both
  // count as closed.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  pending_.append(buffer.data(), static_cast<std::size_t>(n));
  return true;
}

// Returns everything received so far, not cut at `needle`, and leaves it in pending_ for a later
// call. The text is also returned after a timeout or a close, so the caller has to look for
// `needle` itself.
std::string RawConnection::readUntil(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // At least one look, even with no time left: what has already arrived is taken.
  while (pending_.find(needle) == std::string::npos && !closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!readMore(std::max(left, std::chrono::milliseconds(0)))) break;
  }
  return pending_;
}

HttpReply RawConnection::readReply(std::chrono::milliseconds timeout) {
  HttpReply reply;
  readUntil("\r\n\r\n", timeout);
  const auto headEnd = pending_.find("\r\n\r\n");
  // Without a complete head, or with something other than HTTP/1.1, the default reply is returned
  // and the bytes stay in pending_.
  if (headEnd == std::string::npos || !pending_.starts_with("HTTP/1.1 ")) return reply;
  reply.head = pending_.substr(0, headEnd);
  // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 401 Unauthorized" the three characters
  // from offset 9 are the status.
  reply.status = std::stoi(reply.head.substr(9, 3));
  std::size_t length = 0;
  // The header is looked for in exactly this spelling. Without it the length stays 0: the reply
  // has an empty body, and what follows the head, such as an event stream, remains pending.
  const auto lengthAt = reply.head.find("Content-Length: ");
  if (lengthAt != std::string::npos) length = std::stoul(reply.head.substr(lengthAt + 16));
  const auto bodyStart = headEnd + 4;
  pending_.reserve(bodyStart + length);
  // The body gets a deadline of its own, so the whole call may take up to twice `timeout`. If time
  // runs out or the peer closes, the reply holds the part that arrived.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pending_.size() < bodyStart + length && !closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readMore(left)) break;
  }
  if (pending_.size() <= bodyStart + length) {
    // Nothing of a next reply behind it: the text becomes the body without a copy of it.
    pending_.erase(0, std::min(pending_.size(), bodyStart));
    reply.body = std::move(pending_);
    // A string that was moved from has an unspecified value, so it is reset before the next read
    // appends to it.
    pending_ = std::string();
  } else {
    // More has arrived than this reply. With the head ending at 100 and a length of 20, the body
    // spans 104 to 124; of 150 bytes received, the last 26 stay for the next readReply().
    reply.body = pending_.substr(bodyStart, length);
    pending_.erase(0, bodyStart + length);
  }
  return reply;
}

bool RawConnection::closedWithin(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Data that still arrives is kept in pending_ and the wait goes on. The deadline is looked at
    // when a read brought nothing and the connection is still open.
    if (!readMore(left) && !closed_ && std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

std::string httpRequest(const std::string& method, const std::string& target, const std::string& body,
                        const std::string& token, const std::vector<std::string>& headers) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  // An empty body is sent without a length or type header. Any other body is labelled as JSON,
  // file uploads included.
  if (!body.empty()) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& header : headers) request += header + "\r\n";
  // The empty line closes the head, so the entries of `headers` must not end in a line break of
  // their own.
  return request + "\r\n" + body;
}

HttpReply call(int port, const std::string& method, const std::string& target, const std::string& body,
               const std::string& token) {
  RawConnection connection(port);
  // The result of send() is not examined: a server may answer before it has taken the whole body,
  // and that answer is still worth reading.
  connection.send(httpRequest(method, target, body, token));
  return connection.readReply();
}

}  // namespace murvel::testing

namespace murvel::testing {

namespace {

// Turns a failed setup step into an exception that names the step, so a test does not run on with
// half a setup.
boost::json::value expectOk(const HttpReply& reply, const std::string& what) {
  if (reply.status < 200 || reply.status > 299)
    throw std::runtime_error(what + ": " + std::to_string(reply.status) + " " + reply.body);
  return reply.json();
}

// Follows the keys from the outside in: {"user", "friend_id"} reads value["user"]["friend_id"]. A
// missing key throws.
std::string text(const boost::json::value& value, std::initializer_list<const char*> path) {
  const boost::json::value* at = &value;
  for (const char* key : path) at = &at->as_object().at(key);
  return std::string(at->as_string());
}

}  // namespace

JsonCaller overHttp(const ServerProcess& server) {
  // Captures the port by value and not the server, so the caller does not dangle if the
  // ServerProcess is destroyed first.
  return [port = server.port()](const std::string& method, const std::string& target, const std::string& body,
                                const std::string& token) { return call(port, method, "/api" + target, body, token); };
}

std::unique_ptr<RawConnection> openEventStream(int port, const std::string& token) {
  auto events = std::make_unique<RawConnection>(port);
  events->send(httpRequest("GET", "/api/events", "", token, {"Accept: text/event-stream"}));
  // Waiting for the first event makes sure the stream is running before the test causes a change
  // it expects to see there. The hello text stays in the buffer, so later readUntil() calls return
  // it too.
  const std::string head = events->readUntil("event: hello", std::chrono::seconds(10));
  if (head.find("event: hello") == std::string::npos) throw std::runtime_error("no event stream: " + head);
  return events;
}

bool eventStreamEnded(RawConnection& events, std::chrono::milliseconds timeout) {
  // A chunk of length zero ends a chunked body, which tells a stream the server finished from a
  // connection that was merely cut. Both waits use the full timeout, so together they may take
  // twice as long.
  const bool lastChunk = events.readUntil("\r\n0\r\n\r\n", timeout).find("\r\n0\r\n\r\n") != std::string::npos;
  return lastChunk && events.closedWithin(timeout);
}

std::string loginAgain(int port, const std::string& username, const std::string& device) {
  const auto reply = call(port, "POST", "/api/login",
                          boost::json::serialize(boost::json::object{
                              {"username", username}, {"password", username + "-password-1"}, {"device", device}}));
  return text(expectOk(reply, "login " + username), {"token"});
}

// The user names are fixed, so this is meant for a service that does not have them yet. The steps
// depend on each other: every one uses a token or an id returned earlier.
SharedPair makeSharedPair(const JsonCaller& send, const std::string& inviteCode) {
  namespace json = boost::json;
  const auto registerUser = [&](const std::string& invite, const std::string& name, const std::string& display) {
    return expectOk(send("POST", "/register",
                         json::serialize(json::object{{"invite", invite}, {"username", name}, {"display_name", display},
                                                      {"password", name + "-password-1"}, {"device", "test"}}),
                         ""),
                    "register " + name);
  };
  SharedPair pair;
  const auto anna = registerUser(inviteCode, "anna", "Анна");
  pair.annaToken = text(anna, {"token"});
  // `inviteCode` is spent on anna, and boris comes in with a code that she creates, so the caller
  // needs to supply just one.
  const auto invite = expectOk(send("POST", "/invites", R"({"days":1})", pair.annaToken), "invite");
  const auto boris = registerUser(text(invite, {"code"}), "boris", "Борис");
  pair.borisToken = text(boris, {"token"});
  pair.borisFriendId = text(boris, {"user", "friend_id"});

  expectOk(send("POST", "/contacts", json::serialize(json::object{{"friend_id", pair.borisFriendId}}), pair.annaToken),
           "add friend");
  const auto sync = expectOk(send("GET", "/sync?after=0", "", pair.borisToken), "sync");
  // Anna's request is the first entry in boris's new contact list. Its id is a number in the JSON
  // and has to become text for the paths below.
  const auto contactId = std::to_string(sync.at("contacts").as_array().at(0).at("id").as_int64());
  expectOk(send("POST", "/contacts/" + contactId + "/accept", "", pair.borisToken), "accept friend");
  // Boris accepts and allows her tasks with his own token before anna assigns him one.
  expectOk(send("PATCH", "/contacts/" + contactId, R"({"allow_their_tasks":true})", pair.borisToken), "allow tasks");
  const auto task = expectOk(send("POST", "/tasks",
                                  json::serialize(json::object{{"assignee", pair.borisFriendId},
                                                               {"title", "Общая задача"},
                                                               {"notes", ""},
                                                               {"deadline_has_time", false}}),
                                  pair.annaToken),
                             "create task");
  pair.taskId = text(task, {"id"});
  return pair;
}

}  // namespace murvel::testing
