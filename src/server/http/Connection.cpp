// The request loop of a connection and its JSON requests.
#include "server/http/Connection.h"

#include "server/http/ClientAddress.h"

#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/string.hpp>

#include <exception>
#include <stdexcept>

namespace murvel::server {

namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;

constexpr std::string_view badRequestText = "Неверный запрос";
constexpr std::string_view headerTooLargeText = "Слишком длинные заголовки запроса";
constexpr std::string_view notFoundText = "Нет такого адреса";
constexpr std::string_view methodText = "Этот метод здесь не поддерживается";
constexpr std::string_view internalText = "Внутренняя ошибка сервера";
constexpr std::string_view stoppingText = "Сервер останавливается, попробуйте позже";

bool isAnonymousPath(std::string_view apiTarget) {
  const auto path = apiTarget.substr(0, apiTarget.find('?'));
  return path == "/login" || path == "/register";
}

// How a connection that stops mid-body is closed: the send side first, then whatever the client
// still sends is read and dropped for a moment, so that the reply is not lost to a reset.
asio::awaitable<void> lingeringClose(PlainStream& stream, beast::flat_buffer& buffer) {
  beast::error_code ec;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  std::size_t drained = 0;
  while (!ec && drained < 4 * 1024 * 1024) {
    buffer.clear();
    stream.expires_after(std::chrono::seconds(2));
    auto [readError, n] = co_await stream.async_read_some(buffer.prepare(64 * 1024), asTuple);
    ec = readError;
    drained += n;
  }
  stream.close();
}

asio::awaitable<void> lingeringClose(TlsStream& stream, beast::flat_buffer&) {
  // The TLS close_notify is all a TLS client waits for; a body still in flight is cut off.
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
  co_await stream.async_shutdown(asTuple);
  beast::get_lowest_layer(stream).close();
}

void logExchange(const ServerContext& context, const Exchange& exchange) {
  if (!context.options.log) return;
  // Filled member by member: GCC 12 mislays the members of a braced temporary in a coroutine.
  RequestLogEntry entry;
  entry.method = exchange.method;
  entry.target = exchange.target;
  entry.status = exchange.status;
  entry.bytes = exchange.bytes;
  entry.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exchange.start).count();
  entry.user = exchange.user;
  entry.detail = exchange.detail;
  entry.client = exchange.client;
  entry.endpoint = exchange.endpoint;
  writeRequestLog(entry);
}

}  // namespace

std::string bearerToken(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer ";
  if (authorization.size() < scheme.size() || !beast::iequals(authorization.substr(0, scheme.size()), scheme))
    return {};
  return std::string(authorization.substr(scheme.size()));
}

template <class Stream>
Connection<Stream>::Connection(ServerContext& context, std::shared_ptr<Stream> stream, std::string peer)
    : context_(context), stream_(std::move(stream)), peer_(std::move(peer)) {}

template <class Stream>
asio::awaitable<void> Connection<Stream>::run() {
  handle_ = std::make_shared<Connections::Handle>();
  handle_->strand = co_await asio::this_coro::executor;
  handle_->close = [stream = stream_] { beast::get_lowest_layer(*stream).close(); };
  // Out of the register however the coroutine ends: a stop waits for the register to empty.
  struct Registration {
    Connections& connections;
    std::uint64_t id;
    ~Registration() { connections.remove(id); }
  } const registration{context_.connections, context_.connections.add(handle_)};

  bool bodyLeftUnread = false;
  // Nothing a client sends may end the process: whatever escapes a request ends its connection
  // alone, and the log says why.
  std::string failure;
  try {
    for (;;) {
      RequestHead head;
      head.header_limit(static_cast<std::uint32_t>(context_.options.headerLimit));
      head.body_limit(boost::none);  // each route sets its own before reading the body
      if (context_.stopping) break;
      handle_->idle = true;
      beast::error_code ec;
      if (buffer_.size() == 0) {
        // Waiting for a request to begin may take the idle time; once it has begun, the head must
        // come within the header time.
        socket().expires_after(context_.options.idleTimeout);
        auto [idleError, got] = co_await stream_->async_read_some(buffer_.prepare(4096), asTuple);
        buffer_.commit(got);
        ec = idleError;
      }
      if (!ec) {
        socket().expires_after(context_.options.headerTimeout);
        ec = co_await readSome(head, nullptr);
      }
      handle_->idle = false;
      if (ec) {
        // A head too long or malformed gets its reply; a timeout, a close or a stop just ends.
        Exchange exchange{"-", "-"};
        exchange.client = peer_;
        co_await refuseUnreadable(ec, exchange, nullptr);
        bodyLeftUnread = exchange.status != 408;
        if (bodyLeftUnread) logExchange(context_, exchange);
        break;
      }
      const auto& request = head.get();
      Exchange exchange{std::string(request.method_string()), std::string(request.target())};
      exchange.client = clientAddress(peer_, request["X-Forwarded-For"], context_.trustedProxies);
      exchange.keepAlive = request.keep_alive();
      exchange.bodyUnread = !head.is_done();
      bool goOn = false;
      try {
        goOn = co_await serve(head, exchange);
      } catch (const std::exception& e) {
        // An Api failure nobody foresaw: the client hears a plain 500, the details go to the log.
        goOn = false;
        exchange.status = 0;
        exchange.detail = e.what();
      }
      if (exchange.status == 0) {
        co_await reply(Api::error(500, internalText), exchange);
        goOn = false;
      }
      logExchange(context_, exchange);
      bodyLeftUnread = exchange.bodyUnread;
      if (!goOn) break;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (!failure.empty()) {
    Exchange exchange{"-", "-"};
    exchange.detail = "connection ended: " + failure;
    exchange.client = peer_;
    logExchange(context_, exchange);
    bodyLeftUnread = true;
  }
  handle_->close = nullptr;
  // Bytes the client sent after the last request we answer (pipelined behind a request that
  // closes the connection) would turn the close into a reset that can cost the client our reply.
  beast::error_code availableError;
  const bool clientBytesLeft = buffer_.size() > 0 || socket().socket().available(availableError) > 0;
  if (bodyLeftUnread || clientBytesLeft) {
    co_await lingeringClose(*stream_, buffer_);
  } else if constexpr (std::is_same_v<Stream, TlsStream>) {
    co_await lingeringClose(*stream_, buffer_);
  } else {
    beast::error_code ignored;
    socket().socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    socket().close();
  }
}

template <class Stream>
asio::awaitable<beast::error_code> Connection<Stream>::readSome(http::basic_parser<true>& parser, BodyPace* pace) {
  // Beast's own read operations call the parser from the socket's completion handler, where an
  // exception (a trailer field longer than a field may be) would abort the process.
  constexpr std::size_t readPiece = 64 * 1024;
  for (;;) {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      std::size_t used = 0;
      try {
        // At most the header limit at a time: the parser takes a trailer only whole, so one that
        // does not end within the limit is never parsed (nor held) at all.
        used = parser.put(beast::buffers_prefix(context_.options.headerLimit, buffer_.data()), ec);
      } catch (const std::length_error&) {
        co_return http::make_error_code(http::error::header_limit);  // a field longer than one may be
      }
      buffer_.consume(used);
      if (ec != http::error::need_more) co_return ec;
      if (used > 0) continue;  // the rest of what was read may complete it
      // Parsed bodies leave the buffer as they come: what waits is a head, a chunk line or a
      // trailer, none of which may pass the header limit.
      if (buffer_.size() >= context_.options.headerLimit) co_return http::make_error_code(http::error::buffer_overflow);
    }
    if (pace) socket().expires_at(pace->deadline(BodyPace::Clock::now()));
    auto [ec, n] = co_await stream_->async_read_some(buffer_.prepare(readPiece), asTuple);
    buffer_.commit(n);
    if (pace) pace->add(n);
    if (ec == asio::error::eof) {
      if (!parser.got_some()) co_return http::make_error_code(http::error::end_of_stream);
      beast::error_code eofError;
      parser.put_eof(eofError);
      co_return eofError;
    }
    if (ec) co_return ec;
  }
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::refuseUnreadable(beast::error_code ec, Exchange& exchange,
                                                           const BodyPace* pace) {
  exchange.bodyUnread = true;
  const auto& httpErrors = http::make_error_code(http::error::bad_target).category();
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    exchange.detail = "head or trailer over " + std::to_string(context_.options.headerLimit) + " bytes";
    co_return co_await reply(Api::error(431, headerTooLargeText), exchange);
  }
  if (ec.category() == httpErrors && ec != http::error::end_of_stream && ec != http::error::partial_message) {
    exchange.detail = "malformed request: " + ec.message();
    co_return co_await reply(Api::error(400, badRequestText), exchange);
  }
  // Timed out or cut off halfway: there is nobody to answer, and nothing was done.
  exchange.status = 408;
  if (pace && ec == beast::error::timeout && pace->tooSlow(BodyPace::Clock::now())) {
    exchange.detail = "body slower than " + std::to_string(context_.options.minBodyRate) + " bytes/s";
  } else if (ec == beast::error::timeout) {
    exchange.detail = "timed out";
  } else {
    exchange.detail = "connection closed mid-request: " + ec.message();
  }
  co_return false;
}

// Not a coroutine itself: it hands over the one that serves the route, so that no frame of its
// own stays with a request (an event stream lasts for hours).
template <class Stream>
asio::awaitable<bool> Connection<Stream>::serve(RequestHead& head, Exchange& exchange) {
  const auto& request = head.get();
  auto route = routeRequest(request.method_string(), request.target());
  exchange.endpoint = route.endpoint;
  switch (route.kind) {
    case RouteKind::notFound:
      return reply(Api::error(404, notFoundText), exchange);
    case RouteKind::methodNotAllowed:
      return reply(Api::error(405, methodText), exchange);
    case RouteKind::badRequest:
      return reply(Api::error(400, badRequestText), exchange);
    case RouteKind::events:
      return serveEvents(head, exchange);
    case RouteKind::upload:
      return serveUpload(head, std::move(route), exchange);
    case RouteKind::download:
      return serveDownload(head, std::move(route), exchange);
    case RouteKind::json:
      break;
  }
  return serveJson(head, std::move(route), exchange);
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::serveJson(RequestHead& head, Route route, Exchange& exchange) {
  const auto bearer = bearerToken(head.get()[http::field::authorization]);
  if (const auto length = head.content_length(); length && *length > Api::maxJsonBody)
    co_return co_await reply(Api::jsonTooLarge(), exchange);
  // Without a token only signing in and registering can succeed: refuse before the body comes.
  if (bearer.empty() && !isAnonymousPath(route.apiTarget) && !head.is_done())
    co_return co_await reply(Api::unauthorized(), exchange);
  if (!co_await continueIfExpected(head)) co_return false;

  http::request_parser<http::string_body> parser(std::move(head));
  parser.body_limit(Api::maxJsonBody);
  parser.eager(true);
  BodyPace pace(context_.options);
  beast::error_code ec;
  while (!ec && !parser.is_done()) ec = co_await readSome(parser, &pace);
  exchange.bodyUnread = !parser.is_done();
  if (ec == http::error::body_limit) co_return co_await reply(Api::jsonTooLarge(), exchange);
  if (ec) co_return co_await refuseUnreadable(ec, exchange, &pace);

  ApiRequest request;
  request.method = exchange.method;
  request.target = route.apiTarget;
  request.bearer = bearer;
  request.body = std::move(parser.get().body());
  request.peer = exchange.client;
  if (context_.stopping) co_return co_await reply(Api::error(503, stoppingText), exchange);
  auto result = co_await handleOnItsPool(context_, request, route.hashesPassword);
  co_return co_await reply(std::move(result), exchange);
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::reply(ApiReply result, Exchange& exchange) {
  const bool goOn = mayContinue(exchange);
  const auto head = [&](auto& response) {
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(goOn);
    if (result.retryAfter != 0) response.set(http::field::retry_after, std::to_string(result.retryAfter));
  };
  exchange.status = result.status;
  exchange.bytes = result.size();
  if (result.userId != 0) exchange.user = result.userId;
  if (!result.detail.empty()) exchange.detail = std::move(result.detail);
  socket().expires_after(context_.options.writeTimeout);
  if (result.pieces.empty()) {
    http::response<http::string_body> response(static_cast<http::status>(result.status), 11);
    head(response);
    response.body() = std::move(result.body);
    response.prepare_payload();
    auto [ec, n] = co_await http::async_write(*stream_, response, asTuple);
    co_return !ec && goOn;
  }
  // A long body goes out from its pieces as they are, after a head that gives the whole length.
  http::response<http::empty_body> response(static_cast<http::status>(result.status), 11);
  head(response);
  response.content_length(exchange.bytes);
  http::response_serializer<http::empty_body> serializer(response);
  if (auto [ec, n] = co_await http::async_write_header(*stream_, serializer, asTuple); ec) co_return false;
  std::vector<asio::const_buffer> body;
  body.reserve(result.pieces.size());
  for (const std::string& piece : result.pieces) body.push_back(asio::buffer(piece));
  auto [ec, n] = co_await asio::async_write(*stream_, body, asTuple);
  co_return !ec && goOn;
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::continueIfExpected(RequestHead& head) {
  if (head.is_done() || !beast::iequals(head.get()[http::field::expect], "100-continue")) co_return true;
  http::response<http::empty_body> go(http::status::continue_, 11);
  socket().expires_after(context_.options.writeTimeout);
  auto [ec, n] = co_await http::async_write(*stream_, go, asTuple);
  co_return !ec;
}

template <class Stream>
asio::awaitable<std::optional<SessionRef>> Connection<Stream>::authenticate(RequestHead& head, Exchange& exchange) {
  const auto bearer = bearerToken(head.get()[http::field::authorization]);
  std::optional<SessionRef> user;
  if (!bearer.empty()) user = co_await onWorkers(context_.workers, [&] { return context_.api.signIn(bearer); });
  if (!user) {
    co_await reply(Api::unauthorized(), exchange);
    co_return std::nullopt;
  }
  exchange.user = user->user;
  co_return user;
}

template class Connection<PlainStream>;
template class Connection<TlsStream>;

}  // namespace murvel::server
