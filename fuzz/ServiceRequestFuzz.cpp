// The service's reading of a request on arbitrary bytes: the HTTP head as the connection parses
// it (with its header limit), the routing of its target, the token, the log form of the target,
// the JSON body under its limit, and the strict reading of that body's members. Nothing may
// crash, and what comes out must keep the promises the connection relies on.
//
// Input layout: a raw HTTP/1.1 request, head and body.
#include "server/http/Connection.h"
#include "server/http/Target.h"
#include "server/service/RequestBody.h"
#include "server/service/ServiceError.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

using namespace murvel::server;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

/// Feeds `input` to `parser` until it stops asking; the bytes it took.
template <class Parser>
std::size_t feed(Parser& parser, std::string_view input, boost::beast::error_code& ec) {
  std::size_t used = 0;
  while (used < input.size() && !ec) {
    const auto n = parser.put(boost::asio::buffer(input.data() + used, input.size() - used), ec);
    if (ec == http::error::need_more) {
      ec = {};
      break;
    }
    used += n;
    if (n == 0 || parser.is_header_done()) break;
  }
  return used;
}

void checkRoute(std::string_view method, std::string_view target) {
  const Route route = routeRequest(method, target);
  const bool underApi = target.starts_with("/api/") || target.substr(0, target.find('?')) == "/api";
  require((route.kind == RouteKind::notFound) == !underApi);
  if (route.kind != RouteKind::notFound) require(route.apiTarget == target.substr(4));
  if (route.kind == RouteKind::events) require(method == "GET");
  if (route.kind == RouteKind::download) require(method == "GET");
  if (route.kind == RouteKind::upload) require(method == "POST");
  // The endpoint named is a row for this very method; only the Api's rows hash a password.
  if (!route.endpoint.empty())
    require(route.endpoint.size() > method.size() && route.endpoint.starts_with(method) &&
            route.endpoint[method.size()] == ' ');
  if (route.hashesPassword) require(route.kind == RouteKind::json && !route.endpoint.empty());

  // The log keeps the path and the query's names, never a value.
  const std::string logged = targetForLog(target);
  require(logged.starts_with(target.substr(0, target.find('?'))));
  const auto question = logged.find('?');
  if (question != std::string::npos) require(logged.find('=', question) == std::string::npos);
}

void readBody(std::string_view text) {
  try {
    const RequestBody body(text);
    (void)body.optString("title");
    (void)body.optBoolean("deadline_has_time");
    (void)body.optString("deadline");
    (void)body.integer("days");
  } catch (const ServiceError& e) {
    require(e.status() == 400);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  RequestHead head;
  head.header_limit(16 * 1024);
  head.body_limit(boost::none);
  boost::beast::error_code ec;
  const std::size_t used = feed(head, input, ec);
  if (ec || !head.is_header_done()) return 0;

  const auto& request = head.get();
  checkRoute(request.method_string(), request.target());
  const std::string token = bearerToken(request[http::field::authorization]);
  require(token.empty() || request[http::field::authorization].ends_with(token));

  // The connection answers a declared length over the limit before reading the body: the string
  // body reserves the declared length when it starts.
  if (const auto length = head.content_length(); length && *length > Api::maxJsonBody) return 0;
  http::request_parser<http::string_body> parser(std::move(head));
  parser.body_limit(Api::maxJsonBody);
  std::string_view rest = input.substr(used);
  while (!rest.empty() && !parser.is_done()) {
    const auto n = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    if (ec == http::error::need_more) ec = {};
    if (ec || n == 0) break;
    rest.remove_prefix(n);
  }
  if (!ec && parser.is_done()) {
    require(parser.get().body().size() <= Api::maxJsonBody);
    readBody(parser.get().body());
  }
  return 0;
}
