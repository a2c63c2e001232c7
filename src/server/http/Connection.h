// One client connection: request after request on one socket (keep-alive, pipelining by reading
// one request at a time), each read head first so that a refusal (no token, too long, no such
// task) costs neither reading the body nor a "100 Continue".
//
// Every byte of a request goes through readSome(): the parser runs inside the coroutine, never in
// a completion handler, so that nothing it throws can reach an I/O thread, and no more than the
// header limit waits unparsed in the buffer (which bounds chunk lines and trailers, which the
// parser itself does not count, and pipelined requests).
//
// The connection is a coroutine on its own strand. Writes happen only from that coroutine, one
// after another; nothing else queues responses, so no reply can overtake or overwrite another.
// Instantiated for plain TCP and for TLS (Connection.cpp).
#pragma once

#include "server/http/Blocking.h"
#include "server/http/BodyPace.h"
#include "server/http/RequestLog.h"
#include "server/http/ServerContext.h"
#include "server/http/Target.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace murvel::server {

namespace http = boost::beast::http;
using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
inline constexpr auto asTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

/// What the log line of one request needs, filled in as the request goes.
struct Exchange {
  std::string method, target;
  unsigned status = 0;
  std::uint64_t bytes = 0;
  std::int64_t user = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool keepAlive = false;   // the client allows another request on this connection
  bool bodyUnread = false;  // part of the request body is still on the wire
  std::string detail = {};  // why a request failed on our side, for the log
  std::string client = {};  // the client's address, X-Forwarded-For read only from trusted proxies
  std::string_view endpoint = {};  // the endpoint table's row it matched (static text), "" for none
};

using RequestHead = http::request_parser<http::empty_body>;

template <class Stream>
class Connection {
 public:
  Connection(ServerContext& context, std::shared_ptr<Stream> stream, std::string peer);

  /// Serves the connection until the client leaves, a limit is hit or the server stops.
  boost::asio::awaitable<void> run();

 private:
  // Each serve* answers one request whose head is read; true when the connection may go on. The
  // route comes by value: a coroutine keeps its parameters, and serve() does not wait for it.
  boost::asio::awaitable<bool> serve(RequestHead& head, Exchange& exchange);
  boost::asio::awaitable<bool> serveJson(RequestHead& head, Route route, Exchange& exchange);
  boost::asio::awaitable<bool> serveUpload(RequestHead& head, Route route, Exchange& exchange);
  boost::asio::awaitable<bool> serveDownload(RequestHead& head, Route route, Exchange& exchange);
  boost::asio::awaitable<bool> serveEvents(RequestHead& head, Exchange& exchange);

  /// Feeds `parser` from the connection's buffer, reading from the socket while it asks for more,
  /// until it has taken a step: the head (a parser that is not eager), a piece of the body, or the
  /// end. With `pace`, each read has its deadline and is counted; without, the caller's deadline
  /// holds. A parser asking for more while the header limit waits unparsed gets buffer_overflow.
  boost::asio::awaitable<boost::beast::error_code> readSome(http::basic_parser<true>& parser, BodyPace* pace);
  /// Answers a request that could not be read (431 when a head or trailer is too long, 400 when it
  /// is malformed; a timeout or a close gets no reply, 408 in the log) and says why in the log.
  /// Always false: the connection ends.
  boost::asio::awaitable<bool> refuseUnreadable(boost::beast::error_code ec, Exchange& exchange,
                                                const BodyPace* pace);
  /// The session of the request's token, or nothing after a 401 was sent.
  boost::asio::awaitable<std::optional<SessionRef>> authenticate(RequestHead& head, Exchange& exchange);
  /// Sends "100 Continue" when the client waits for it; true when the write went through.
  boost::asio::awaitable<bool> continueIfExpected(RequestHead& head);
  /// Sends `reply`; true when the connection may carry another request.
  boost::asio::awaitable<bool> reply(ApiReply reply, Exchange& exchange);
  /// Closes the connection after a reply when the body was not (or not wholly) read.
  boost::asio::awaitable<void> finish(bool bodyLeftUnread);

  bool mayContinue(const Exchange& exchange) const {
    return exchange.keepAlive && !exchange.bodyUnread && !context_.stopping;
  }
  boost::beast::tcp_stream& socket() { return boost::beast::get_lowest_layer(*stream_); }

  ServerContext& context_;
  std::shared_ptr<Stream> stream_;
  std::string peer_;
  boost::beast::flat_buffer buffer_;  // kept across requests: it may hold the next pipelined one
  std::shared_ptr<Connections::Handle> handle_;
};

/// The token of "Authorization: Bearer <token>", or "" without one.
std::string bearerToken(std::string_view authorization);

}  // namespace murvel::server
