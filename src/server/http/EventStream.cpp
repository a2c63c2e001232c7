// The event stream of a connection (GET /api/events): "hello" with the current sequence number
// at once, "change" with the newest one whenever a change concerns the user, a comment line as a
// heartbeat, all as chunks of one endless reply.
//
// The stream registers with the hub before it reads the current sequence number, so that no
// change committed in between goes unannounced; that read also checks that its session still
// exists, so that a logout between the token's check and the registration (whose end the hub
// could not yet pass on) leaves no stream behind. While it waits, a read is kept pending: a
// client that goes away is noticed at once, not at the next heartbeat.
#include "server/http/Connection.h"

#include <boost/asio/this_coro.hpp>

namespace murvel::server {

namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;

constexpr std::string_view streamsClosedText = "Сервер останавливается, попробуйте позже";

std::string eventLines(std::string_view event, std::int64_t seq) {
  return "event: " + std::string(event) + "\ndata: " + std::to_string(seq) + "\n\n";
}

/// Ends `subscriber` when the client closes its side (or sends anything: it must only listen).
template <class Stream>
void watchForClose(const std::shared_ptr<Stream>& stream, const std::shared_ptr<EventSubscriber>& subscriber) {
  auto byte = std::make_shared<char>();
  stream->async_read_some(asio::buffer(byte.get(), 1),
                          [stream, subscriber, byte](beast::error_code, std::size_t) { subscriber->close(); });
}

/// The head of the endless reply. A coroutine of its own, so that the head's memory goes once it
/// is written instead of staying with every idle stream.
template <class Stream>
asio::awaitable<bool> writeStreamHead(Stream& stream) {
  http::response<http::empty_body> response(http::status::ok, 11);
  response.set(http::field::content_type, "text/event-stream");
  response.set(http::field::cache_control, "no-cache");
  response.set("X-Accel-Buffering", "no");  // a reverse proxy must pass each notice on at once
  response.chunked(true);
  response.keep_alive(false);
  http::response_serializer<http::empty_body> serializer(response);
  auto [ec, n] = co_await http::async_write_header(stream, serializer, asTuple);
  co_return !ec;
}

/// Unregisters the stream however the coroutine ends.
struct Subscription {
  EventHub& hub;
  const EventSubscriber* subscriber;
  ~Subscription() { hub.unsubscribe(subscriber); }
};

}  // namespace

template <class Stream>
asio::awaitable<bool> Connection<Stream>::serveEvents(RequestHead& head, Exchange& exchange) {
  const auto session = co_await authenticate(head, exchange);
  if (!session) co_return mayContinue(exchange);
  auto subscriber = std::make_shared<EventSubscriber>(co_await asio::this_coro::executor, *session);
  if (!context_.hub.subscribe(subscriber)) co_return co_await reply(Api::error(503, streamsClosedText), exchange);
  const Subscription subscription{context_.hub, subscriber.get()};
  // The stream reads nothing more through the connection's buffer, nor looks at its request
  // again: thousands of idle streams should not each keep the room their request took.
  buffer_.shrink_to_fit();
  { const auto request = head.release(); }
  const auto hello = co_await onWorkers(context_.workers, [&] { return context_.api.helloSeq(*session); });
  if (!hello) co_return co_await reply(Api::unauthorized(), exchange);

  exchange.status = 200;
  socket().expires_after(context_.options.streamWriteTimeout);
  if (!co_await writeStreamHead(*stream_)) co_return false;

  auto send = [&](const std::string& text) -> asio::awaitable<bool> {
    socket().expires_after(context_.options.streamWriteTimeout);
    auto [ec, n] = co_await asio::async_write(*stream_, http::make_chunk(asio::buffer(text)), asTuple);
    exchange.bytes += text.size();
    co_return !ec;
  };
  if (!co_await send(eventLines("hello", *hello))) co_return false;

  // From here the read side only watches for the client leaving; the write deadline set before
  // each notice then applies to the write alone.
  socket().expires_never();
  watchForClose(stream_, subscriber);
  for (;;) {
    if (subscriber->closing()) break;
    if (const auto seq = subscriber->takePending(); seq > 0) {
      if (!co_await send(eventLines("change", seq))) co_return false;
      continue;
    }
    subscriber->timer().expires_after(context_.options.heartbeat);
    auto [waitError] = co_await subscriber->timer().async_wait(asTuple);
    if (!waitError && !subscriber->closing() && !co_await send(":\n\n")) co_return false;
  }
  // The last chunk ends the reply cleanly: the client's reader returns and reconnects later.
  socket().expires_after(context_.options.streamWriteTimeout);
  co_await asio::async_write(*stream_, http::make_chunk_last(), asTuple);
  co_return false;
}

template asio::awaitable<bool> Connection<PlainStream>::serveEvents(RequestHead&, Exchange&);
template asio::awaitable<bool> Connection<TlsStream>::serveEvents(RequestHead&, Exchange&);

}  // namespace murvel::server
