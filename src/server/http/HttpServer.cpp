// Listener, threads and the stop sequence of the HTTP side.
#include "server/http/HttpServer.h"

#include "server/http/Connection.h"
#include "server/http/EventHub.h"
#include "server/http/HubFeed.h"
#include "server/http/ServerContext.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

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
}  // namespace

struct HttpServer::State {
  State(Api& api, ServerOptions opts)
      : options(std::move(opts)),
        workers(std::max(1u, options.workers)),
        hub(options.streamsPerUser),
        context(api, workers, hub, options),
        acceptor(io) {}

  // Declared before the io_context, so that they outlive it: destroying the io_context destroys
  // the coroutines still parked in it, and those refer to the hub and the context.
  ServerOptions options;
  asio::thread_pool workers;
  EventHub hub;
  ServerContext context;
  asio::io_context io;
  tcp::acceptor acceptor;
  // Keeps the I/O threads running while every connection waits on a worker and the acceptor is
  // closed (during a stop): nothing else would be pending in the io_context then.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::optional<asio::ssl::context> tls;
  std::vector<std::thread> threads;

  std::mutex mutex;
  std::condition_variable stopped;
  bool stopRequested = false, done = false;

  asio::awaitable<void> accept();
  asio::awaitable<void> serve(tcp::socket socket);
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
  const auto peer = ec ? std::string("?") : remote.address().to_string();
  socket.set_option(tcp::no_delay(true), ec);
  if (!tls) {
    auto stream = std::make_shared<PlainStream>(std::move(socket));
    Connection<PlainStream> connection(context, stream, peer);
    co_await connection.run();
    co_return;
  }
  auto stream = std::make_shared<TlsStream>(std::move(socket), *tls);
  beast::get_lowest_layer(*stream).expires_after(options.headerTimeout);
  auto [handshakeError] = co_await stream->async_handshake(asio::ssl::stream_base::server, asTuple);
  if (handshakeError) co_return;
  Connection<TlsStream> connection(context, stream, peer);
  co_await connection.run();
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
