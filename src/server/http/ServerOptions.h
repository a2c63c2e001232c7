// How the HTTP layer listens and how long it waits for whom.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace murvel::server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8480;  // 0: any free port (tests)
  std::filesystem::path tlsCert, tlsKey;  // both or neither: HTTPS instead of HTTP

  unsigned ioThreads = 2;
  // Api calls block on SQLite: a few at a time, the rest queue (passwords: hashThreads below).
  unsigned workers = 4;

  // A request head must arrive whole within headerTimeout of the connection falling idle, and a
  // body must make progress at least every bodyTimeout; slow senders cannot hold a connection.
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds bodyTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
  // An event stream whose reader does not take a notice within this time is dropped.
  std::chrono::milliseconds streamWriteTimeout{std::chrono::seconds(15)};
  // Below the 60 s idle limit of common reverse proxies.
  std::chrono::milliseconds heartbeat{std::chrono::seconds(25)};
  // How long a stop waits for requests in flight.
  std::chrono::milliseconds shutdownGrace{std::chrono::seconds(10)};
  std::size_t headerLimit = 16 * 1024;
  bool log = true;  // one line per request on stderr

  // How long a connection may wait for a request to begin (a new one, or the next on a kept-alive
  // connection); from its first byte on, headerTimeout applies.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
  // Open event streams per user; a new one ends the user's oldest (EventHub).
  std::size_t streamsPerUser = 20;
  // Peers whose X-Forwarded-For names the real client (reverse proxies); nobody else's is read.
  std::vector<std::string> trustedProxies;
  // Registration, login and account deletion check a password on threads of their own, so that
  // a flood of them never delays other requests: this many (0: one per two cores, at least one),
  // with at most hashQueue requests waiting; more are refused at once with 503 and Retry-After.
  unsigned hashThreads = 0;
  std::size_t hashQueue = 16;
  // A TLS client must have sent its first bytes and finished the handshake within this time of
  // connecting. Until it sends something, a connection holds no TLS state at all.
  std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(10)};
  // Open connections per client address; more are closed at once. Trusted proxies are not capped.
  std::size_t connectionsPerAddress = 64;
  // A request body (JSON or upload) must average at least minBodyRate bytes a second once bodyGrace
  // has passed since it began (BodyPace); 0 turns the floor off and leaves the per-read bodyTimeout.
  std::uint64_t minBodyRate = 4 * 1024;
  std::chrono::milliseconds bodyGrace{std::chrono::seconds(10)};
};

}  // namespace murvel::server
