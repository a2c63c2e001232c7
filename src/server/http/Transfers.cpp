// File transfers of a connection: uploads streamed from the socket into a local temporary file
// of the attachment store, downloads streamed from the local file it opens. Neither holds a
// file in memory.
//
// An upload is refused before its body is read whenever that is possible: without a valid token,
// for a task the user cannot see, or when Content-Length is over the limit. A body of unknown
// length (chunked) is counted as it comes and refused the moment it passes the limit.
#include "server/http/Connection.h"
#include "server/service/OutOfSpace.h"

#include <boost/beast/core/file.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace murvel::server {

namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;

constexpr std::size_t uploadPiece = 64 * 1024;

/// The temporary file an upload is written to; removed unless the Api took it over.
class UploadTemp {
 public:
  explicit UploadTemp(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open upload temp");
  }
  UploadTemp(const UploadTemp&) = delete;
  UploadTemp& operator=(const UploadTemp&) = delete;
  ~UploadTemp() { discard(); }

  /// Closes and removes the file now (before a refusal is sent: once the client reads it, the
  /// folder must be as it was).
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!handedOver_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
      handedOver_ = true;
    }
  }

  void write(const char* data, std::size_t size) {
    while (size > 0) {
      const auto n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category(), "write upload temp");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  /// Closes the file for the Api, which syncs and renames it (or removes it on failure).
  const std::filesystem::path& handOver() {
    if (::close(fd_) != 0) {
      fd_ = -1;
      throw std::system_error(errno, std::generic_category(), "close upload temp");
    }
    fd_ = -1;
    handedOver_ = true;
    return path_;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool handedOver_ = false;
};

/// `filename*=UTF-8''…` of RFC 6266/8187: every byte outside the attribute characters escaped.
std::string contentDisposition(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "attachment; filename*=UTF-8''";
  for (const unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

template <class Stream>
asio::awaitable<bool> Connection<Stream>::serveUpload(RequestHead& head, Route route, Exchange& exchange) {
  const auto user = co_await authenticate(head, exchange);
  if (!user) co_return mayContinue(exchange);
  if (const auto length = head.content_length(); length && *length > static_cast<std::uint64_t>(Api::maxUploadSize))
    co_return co_await reply(Api::uploadTooLarge(), exchange);
  const auto check = co_await onWorkers(context_.workers,
                                        [&] { return context_.api.checkUpload(user->user, route.id, route.name); });
  if (check.status < 200 || check.status > 299) co_return co_await reply(check, exchange);
  if (!co_await continueIfExpected(head)) co_return false;

  std::string mime(head.get()[http::field::content_type]);
  if (mime.empty()) mime = "application/octet-stream";
  const auto tempPath = co_await onWorkers(context_.workers, [&] { return context_.api.newUploadTemp(); });
  UploadTemp temp(tempPath);

  http::request_parser<http::buffer_body> parser(std::move(head));
  parser.body_limit(static_cast<std::uint64_t>(Api::maxUploadSize));
  std::vector<char> piece(uploadPiece);
  std::int64_t size = 0;
  // A slow link may take long in total, but not below the minimum rate; a stalled one is cut off.
  BodyPace pace(context_.options);
  while (!parser.is_done()) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    auto ec = co_await readSome(parser, &pace);
    if (ec == http::error::need_buffer) ec = {};
    const auto received = piece.size() - parser.get().body().size;
    if (ec == http::error::body_limit) {
      temp.discard();
      co_return co_await reply(Api::uploadTooLarge(), exchange);
    }
    if (ec) {
      temp.discard();
      co_return co_await refuseUnreadable(ec, exchange, &pace);
    }
    // A full disk is the client's to hear of (507), not a fault of the server's (500).
    std::optional<ApiReply> full;
    try {
      temp.write(piece.data(), received);
    } catch (const std::system_error& e) {
      if (!isOutOfSpace(e)) throw;
      full = outOfSpace(e);
    }
    if (full) {
      temp.discard();
      co_return co_await reply(*full, exchange);
    }
    size += static_cast<std::int64_t>(received);
  }
  exchange.bodyUnread = false;

  const auto& path = temp.handOver();
  const auto result = co_await onWorkers(context_.workers, [&] {
    return context_.api.commitUpload(user->user, route.id, route.name, mime, path, size);
  });
  co_return co_await reply(result, exchange);
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::serveDownload(RequestHead& head, Route route, Exchange& exchange) {
  const auto user = co_await authenticate(head, exchange);
  if (!user) co_return mayContinue(exchange);
  auto opened = co_await onWorkers(context_.workers, [&] { return context_.api.openDownload(user->user, route.id); });
  if (auto* refusal = std::get_if<ApiReply>(&opened)) co_return co_await reply(*refusal, exchange);
  auto& download = std::get<Download>(opened);

  http::response<http::file_body> response(http::status::ok, 11);
  beast::file file;
  file.native_handle(download.release());
  beast::error_code ec;
  response.body().reset(std::move(file), ec);
  if (ec) throw beast::system_error(ec);
  response.set(http::field::content_type, download.mime().empty() ? "application/octet-stream" : download.mime());
  response.set(http::field::content_disposition, contentDisposition(download.name()));
  response.set("X-Content-Type-Options", "nosniff");
  response.set(http::field::cache_control, "private, no-store");
  const bool goOn = mayContinue(exchange);
  response.keep_alive(goOn);
  response.prepare_payload();
  exchange.status = 200;

  http::response_serializer<http::file_body> serializer(response);
  while (!serializer.is_done()) {
    // A deadline per piece, as for uploads: a large file over a slow link is fine, a reader that
    // stopped reading is not.
    socket().expires_after(context_.options.writeTimeout);
    auto [writeError, n] = co_await http::async_write_some(*stream_, serializer, asTuple);
    if (writeError) co_return false;
    exchange.bytes += n;
  }
  co_return goOn;
}

template asio::awaitable<bool> Connection<PlainStream>::serveUpload(RequestHead&, Route, Exchange&);
template asio::awaitable<bool> Connection<TlsStream>::serveUpload(RequestHead&, Route, Exchange&);
template asio::awaitable<bool> Connection<PlainStream>::serveDownload(RequestHead&, Route, Exchange&);
template asio::awaitable<bool> Connection<TlsStream>::serveDownload(RequestHead&, Route, Exchange&);

}  // namespace murvel::server
