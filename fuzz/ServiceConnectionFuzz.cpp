// A connection of the service on arbitrary bytes: a client writes the input over loopback TCP to a
// real Connection<PlainStream>, in pieces, then half-closes and reads until the server closes. The
// real parser, router, Api (on a temporary data folder, the cheapest password hash), transfers and
// event stream run. Nothing may crash or hang, and what comes back must be whole HTTP/1.1 replies,
// each non-2xx one (but "100 Continue") with a JSON {"error": "…"} body.
//
// Input layout: two bytes that choose where the rest is split (each a fraction of its length),
// then the bytes the client sends. "@T" in them becomes a valid bearer token and "@K" the id of a
// task its user shares with a friend, so that uploads and event streams are reached.
#include "server/http/Connection.h"
#include "server/http/EventHub.h"
#include "server/http/ServerContext.h"
#include "server/service/Api.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murvel::server;
namespace asio = boost::asio;
namespace json = boost::json;
using tcp = asio::ip::tcp;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

/// One user's call straight to the Api during set-up; its JSON reply.
json::value callApi(Api& api, const std::string& method, const std::string& target, const json::object& body,
                    const std::string& token = "") {
  const ApiReply reply = api.handle({method, target, token, body.empty() ? "" : json::serialize(body), "127.0.0.1"});
  require(reply.status / 100 == 2);
  std::string text = reply.body;
  for (const auto& piece : reply.pieces) text += piece;
  return json::parse(text);
}

/// Everything that outlives one input: the data folder, the Api, the connection's context, and
/// two users who are friends with a task between them.
struct Service {
  Service() {
    const auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
    std::string pattern = (base / "murvel-connection-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    ApiOptions apiOptions;
    apiOptions.dataDir = pattern;
    apiOptions.pwhashOps = 1;
    apiOptions.pwhashMem = 8192;
    api = Api::open(apiOptions);
    // Short enough that no input waits long; a half-closed client ends most waits at once anyway.
    for (auto* timeout : {&options.headerTimeout, &options.bodyTimeout, &options.writeTimeout,
                          &options.streamWriteTimeout, &options.idleTimeout, &options.bodyGrace})
      *timeout = std::chrono::milliseconds(500);
    options.log = false;
    hub = std::make_unique<EventHub>(options.streamsPerUser);
    context = std::make_unique<ServerContext>(*api, workers, *hub, options);
    api->setChangeSink([hub = hub.get()](const std::vector<std::int64_t>& users, std::int64_t seq) {
      hub->publish(users, seq);
    });
    acceptor.open(tcp::v4());
    acceptor.bind({asio::ip::address_v4::loopback(), 0});
    acceptor.listen();

    const auto signUp = [&](const std::string& invite, const std::string& name) {
      return callApi(*api, "POST", "/register",
                     {{"invite", invite}, {"username", name}, {"password", name + "-password-1"}, {"device", "fuzz"}});
    };
    const auto anna = signUp(api->makeInvite(1), "anna");
    token = std::string(anna.at("token").as_string());
    const auto invite = callApi(*api, "POST", "/invites", {{"days", 1}}, token);
    const auto boris = signUp(std::string(invite.at("code").as_string()), "boris");
    const std::string borisToken(boris.at("token").as_string());
    const auto friendId = boris.at("user").at("friend_id");
    callApi(*api, "POST", "/contacts", {{"friend_id", friendId}}, token);
    const auto sync = callApi(*api, "GET", "/sync?after=0", {}, borisToken);
    const auto contact = std::to_string(sync.at("contacts").at(0).at("id").as_int64());
    callApi(*api, "POST", "/contacts/" + contact + "/accept", {}, borisToken);
    callApi(*api, "PATCH", "/contacts/" + contact, {{"allow_their_tasks", true}}, borisToken);
    const auto task = callApi(*api, "POST", "/tasks",
                              {{"assignee", friendId}, {"title", "fuzz"}, {"notes", ""}, {"deadline_has_time", false}},
                              token);
    taskId = std::string(task.at("id").as_string());
  }

  std::unique_ptr<Api> api;
  asio::thread_pool workers{2};
  ServerOptions options;
  std::unique_ptr<EventHub> hub;
  std::unique_ptr<ServerContext> context;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string token, taskId;
};

Service& service() {
  static Service* const instance = new Service();  // never destroyed: threads of its Api live on
  return *instance;
}

std::string substitute(std::string_view input, const Service& s) {
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '@' && i + 1 < input.size() && (input[i + 1] == 'T' || input[i + 1] == 'K')) {
      out += input[i + 1] == 'T' ? s.token : s.taskId;
      ++i;
    } else {
      out += input[i];
    }
  }
  return out;
}

/// Writes the pieces with a pause between them (so that the server reads each apart), then
/// half-closes: the server sees the end of the input.
asio::awaitable<void> writePieces(tcp::socket& socket, std::vector<std::string> pieces) {
  asio::steady_timer pause(socket.get_executor());
  for (const auto& piece : pieces) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(piece), asTuple);
    if (ec) break;
    pause.expires_after(std::chrono::milliseconds(1));
    co_await pause.async_wait(asTuple);
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> readAll(tcp::socket& socket, std::string& received) {
  char chunk[16 * 1024];
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), asTuple);
    received.append(chunk, n);
    if (ec) break;
  }
}

/// The connection under test. A function of its own, not a lambda: GCC 12 gives two coroutine
/// lambdas in an extern "C" function the same symbol.
asio::awaitable<void> serveConnection(ServerContext& context, std::shared_ptr<PlainStream> stream) {
  co_await Connection<PlainStream>(context, std::move(stream), "127.0.0.1").run();
}

/// The server's output must be whole replies, one after another.
void checkReplies(std::string_view out) {
  while (!out.empty()) {
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.header_limit(64 * 1024);
    parser.body_limit(std::uint64_t(200) * 1024 * 1024);
    while (!parser.is_done()) {
      boost::beast::error_code ec;
      const auto used = parser.put(asio::buffer(out.data(), out.size()), ec);
      require(!ec && used > 0);
      out.remove_prefix(used);
    }
    const auto& reply = parser.get();
    const unsigned status = reply.result_int();
    if (status == 100 || status / 100 == 2) continue;
    boost::system::error_code ec;
    const auto body = json::parse(reply.body(), ec);
    require(!ec && body.is_object() && body.as_object().contains("error") && body.at("error").is_string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Service& s = service();
  const std::string bytes = substitute(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), s);
  std::size_t first = bytes.size() * data[0] / 256, second = bytes.size() * data[1] / 256;
  if (first > second) std::swap(first, second);
  const std::vector<std::string> pieces{bytes.substr(0, first), bytes.substr(first, second - first),
                                        bytes.substr(second)};

  tcp::socket client(s.io), accepted(s.io);
  client.connect(s.acceptor.local_endpoint());
  s.acceptor.accept(accepted);
  auto stream = std::make_shared<PlainStream>(std::move(accepted));

  // The connection waits on the worker pool with nothing pending in the io_context: the guard
  // keeps run() going until the server and both halves of the client are done.
  auto guard = asio::make_work_guard(s.io);
  int running = 3;
  const auto done = [&](std::exception_ptr error) {
    require(!error);  // nothing may escape the connection
    if (--running == 0) guard.reset();
  };
  asio::co_spawn(s.io, serveConnection(*s.context, stream), done);
  std::string received;
  asio::co_spawn(s.io, writePieces(client, pieces), done);
  asio::co_spawn(s.io, readAll(client, received), done);
  s.io.run();
  s.io.restart();
  checkReplies(received);
  return 0;
}
