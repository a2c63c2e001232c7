// Listener, threads and the stop sequence of the HTTP side.
#include "server/http/HttpServer.h"

#include "server/http/ClientSockets.h"
#include "server/http/Connection.h"
#include "server/http/EventHub.h"
#include "server/http/HubFeed.h"
#include "server/http/RequestLog.h"
#include "server/http/ServerContext.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace murvel::server {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view plainHttpText = "Сервер принимает только HTTPS: используйте адрес, начинающийся с https://";

// Every TLS connection begins with a handshake record; anything else is someone speaking plain
// HTTP (or nonsense) to the HTTPS port.
constexpr unsigned char tlsHandshakeRecord = 0x16;

/// The first byte the client sent, left on the socket for whoever reads next; nothing when the
/// client closed, failed or said nothing before `deadline`. Waiting costs no more than the socket.
asio::awaitable<std::optional<unsigned char>> firstByte(tcp::socket& socket, std::chrono::steady_clock::time_point deadline) {
  unsigned char first = 0;
  asio::steady_timer timer(socket.get_executor(), deadline);
  auto done = co_await (socket.async_receive(asio::buffer(&first, 1), tcp::socket::message_peek, asTuple) ||
                        timer.async_wait(asTuple));
  if (done.index() != 0) co_return std::nullopt;
  const auto [ec, n] = std::get<0>(done);
  if (ec || n != 1) co_return std::nullopt;
  co_return first;
}

}  // namespace

struct HttpServer::State {
  State(Api& api, ServerOptions opts)
      : options(std::move(opts)),
        workers(std::max(1u, options.workers)),
        hub(options.streamsPerUser),
        context(api, workers, hub, options),
        sockets(options.connectionsPerAddress, context.trustedProxies, [this] { trimSoon(); }),
        acceptor(io),
        trimTimer(io) {}

  // Declared before the io_context, so that they outlive it: destroying the io_context destroys
  // the coroutines still parked in it, and those refer to the hub and the context.
  ServerOptions options;
  asio::thread_pool workers;
  EventHub hub;
  ServerContext context;
  ClientSockets sockets;
  asio::io_context io;
  tcp::acceptor acceptor;
  // Keeps the I/O threads running while every connection waits on a worker and the acceptor is
  // closed (during a stop): nothing else would be pending in the io_context then.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::optional<asio::ssl::context> tls;
  std::vector<std::thread> threads;
  // Gives the memory of a burst of connections back to the system (trimSoon).
  asio::steady_timer trimTimer;
  std::atomic<bool> trimPending{false};

  std::mutex mutex;
  std::condition_variable stopped;
  bool stopRequested = false, done = false;

  asio::awaitable<void> accept();
  asio::awaitable<void> serve(tcp::socket socket);
  asio::awaitable<void> refusePlainHttp(tcp::socket socket, std::string_view peer);
  void trimSoon();
};

asio::awaitable<void> HttpServer::State::accept() {
  for (;;) {
    // Every connection gets its own strand: its coroutine, its timers and its event notices
    // never run at the same time.
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), asTuple);
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors, say: wait a little instead of spinning.
      asio::steady_timer pause(io, std::chrono::milliseconds(100));
      co_await pause.async_wait(asTuple);
      continue;
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> HttpServer::State::serve(tcp::socket socket) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) co_return;  // gone before we got to it
  const auto slot = sockets.admit(remote.address());
  if (!slot) co_return;  // that address holds all the connections it may: this one closes at once
  const auto peer = remote.address().to_string();
  socket.set_option(tcp::no_delay(true), ec);
  if (!tls) {
    auto stream = std::make_shared<PlainStream>(std::move(socket));
    Connection<PlainStream> connection(context, stream, peer);
    co_await connection.run();
    co_return;
  }
  // The TLS state (some 80 KiB with its buffers) is made only once the client has said something,
  // so that a crowd of silent connections costs sockets, not memory.
  const auto deadline = std::chrono::steady_clock::now() + options.handshakeTimeout;
  const auto first = co_await firstByte(socket, deadline);
  if (!first) co_return;
  if (*first != tlsHandshakeRecord) {
    co_await refusePlainHttp(std::move(socket), peer);
    co_return;
  }
  auto stream = std::make_shared<TlsStream>(std::move(socket), *tls);
  beast::get_lowest_layer(*stream).expires_at(deadline);
  auto [handshakeError] = co_await stream->async_handshake(asio::ssl::stream_base::server, asTuple);
  if (handshakeError) co_return;
  Connection<TlsStream> connection(context, stream, peer);
  co_await connection.run();
}

// Plain HTTP on the HTTPS port: the client gets a reply it can show (a silent close reads as a
// network fault), after its request head, so that closing does not reset the reply away.
asio::awaitable<void> HttpServer::State::refusePlainHttp(tcp::socket socket, std::string_view peer) {
  const auto start = std::chrono::steady_clock::now();
  PlainStream stream(std::move(socket));
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> head;
  head.header_limit(static_cast<std::uint32_t>(options.headerLimit));
  stream.expires_after(options.handshakeTimeout);
  co_await http::async_read_header(stream, buffer, head, asTuple);  // answered whatever came

  const auto refusal = Api::error(400, plainHttpText);
  http::response<http::string_body> response(http::status::bad_request, 11);
  response.set(http::field::content_type, "application/json; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(false);
  response.body() = refusal.body;
  response.prepare_payload();
  stream.expires_after(options.writeTimeout);
  auto [writeError, written] = co_await http::async_write(stream, response, asTuple);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.close();
  if (!options.log) co_return;
  const auto& request = head.get();
  const std::string_view method = request.method_string(), target = request.target();
  RequestLogEntry entry;
  entry.method = method.empty() ? "-" : method;
  entry.target = target.empty() ? "-" : target;
  entry.status = refusal.status;
  entry.bytes = writeError ? 0 : refusal.body.size();
  entry.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  entry.detail = "HTTP без TLS";
  entry.client = peer;
  writeRequestLog(entry);
}

// What a flood of connections left behind is free memory the allocator keeps (main.cpp asks it
// to keep up to 64 MiB per arena, for large replies); once the burst is over it goes back, at
// most once a second and off the I/O threads: trimming hundreds of megabytes takes a while.
void HttpServer::State::trimSoon() {
#if defined(__GLIBC__)
  // During a stop the timer may already be gone: the last slots close as the io_context ends.
  if (context.stopping || trimPending.exchange(true)) return;
  trimTimer.expires_after(std::chrono::seconds(1));
  trimTimer.async_wait([this](const beast::error_code& ec) {
    if (ec) return;
    asio::post(workers, [this] {
      malloc_trim(0);
      trimPending = false;
    });
  });
#endif
}

HttpServer::HttpServer(Api& api, ServerOptions options) : state_(std::make_unique<State>(api, std::move(options))) {
  auto& s = *state_;
  if (!s.options.tlsCert.empty() || !s.options.tlsKey.empty()) {
    if (s.options.tlsCert.empty() || s.options.tlsKey.empty())
      throw std::runtime_error("--tls-cert и --tls-key задаются только вместе");
    s.tls.emplace(asio::ssl::context::tls_server);
    s.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    beast::error_code ec;
    s.tls->use_certificate_chain_file(s.options.tlsCert.string(), ec);
    if (!ec) s.tls->use_private_key_file(s.options.tlsKey.string(), asio::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("Не удалось загрузить сертификат или ключ TLS: " + ec.message());
    // An idle connection (an event stream, mostly) gives its read and write buffers back.
    SSL_CTX_set_mode(s.tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
  }
  beast::error_code ec;
  const auto address = asio::ip::make_address(s.options.host, ec);
  if (ec) throw std::runtime_error("Неверный адрес для --listen: " + s.options.host);
  const tcp::endpoint endpoint(address, s.options.port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("Не удалось слушать " + s.options.host + ":" + std::to_string(s.options.port) + ": " + ec.message());
  feedEventHub(api, s.hub);
}

HttpServer::~HttpServer() {
  stop();
  wait();
}

unsigned short HttpServer::port() const { return state_->acceptor.local_endpoint().port(); }

void HttpServer::start() {
  auto& s = *state_;
  s.work.emplace(s.io.get_executor());
  asio::co_spawn(s.acceptor.get_executor(), s.accept(), asio::detached);
  for (unsigned i = 0; i < std::max(1u, s.options.ioThreads); ++i) s.threads.emplace_back([&s] { s.io.run(); });
}

void HttpServer::stop() {
  auto& s = *state_;
  {
    const std::lock_guard lock(s.mutex);
    if (s.stopRequested) return;
    s.stopRequested = true;
  }
  s.context.stopping = true;
  asio::post(s.acceptor.get_executor(), [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
  });
  s.hub.closeAll();
  s.context.connections.closeIdle();
  // Requests in flight finish on their own; a connection that is still busy after the grace
  // period (a stalled upload, a reader that never reads) is cut off with the I/O threads.
  const auto deadline = std::chrono::steady_clock::now() + s.options.shutdownGrace;
  while (s.context.connections.size() > 0 && std::chrono::steady_clock::now() < deadline && !s.threads.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.work.reset();
  s.io.stop();
  for (auto& thread : s.threads) thread.join();
  s.threads.clear();
  s.workers.join();
  s.context.hashing.join();
  stopFeedingEventHub(s.context.api);
  const std::lock_guard lock(s.mutex);
  s.done = true;
  s.stopped.notify_all();
}

void HttpServer::wait() {
  auto& s = *state_;
  std::unique_lock lock(s.mutex);
  s.stopped.wait(lock, [&] { return s.done; });
}

std::size_t HttpServer::eventStreams() const { return state_->hub.size(); }
std::size_t HttpServer::connections() const { return state_->context.connections.size(); }

}  // namespace murvel::server
