// The HTTP side of murvel_server: a listener on a few I/O threads, a pool of workers for the
// Api's blocking calls, the event hub fed by the Api's change sink, and an orderly stop.
#pragma once

#include "server/http/ServerOptions.h"
#include "server/service/Api.h"

#include <memory>

namespace murvel::server {

class HttpServer {
 public:
  /// Binds the listening socket (throws std::runtime_error with a message for the operator when
  /// it cannot, or when the TLS files do not load) and connects the Api's change sink. Nothing is
  /// served before start().
  HttpServer(Api& api, ServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// The port actually bound (useful with port 0).
  unsigned short port() const;
  /// Starts the I/O threads; returns at once.
  void start();
  /// Stops accepting, ends every event stream, lets requests in flight finish (at most
  /// shutdownGrace), then stops the threads. Safe to call from any thread, and more than once.
  void stop();
  /// Blocks until stop() has finished.
  void wait();
  /// Open event streams and connections, for tests and benchmarks.
  std::size_t eventStreams() const;
  std::size_t connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace murvel::server
