// Routing of request targets between the HTTP layer's own handlers and the Api.
#include "server/http/Target.h"

#include "server/service/Endpoints.h"

namespace murvel::server {

namespace {

// The value of one hex digit in either case, or -1 for any other character, which percentDecode
// takes as a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

RouteKind kindOf(Server server) {
  switch (server) {
    case Server::events:
      return RouteKind::events;
    case Server::upload:
      return RouteKind::upload;
    case Server::download:
      return RouteKind::download;
    case Server::api:
      // Not reached from routeRequest, which returns before calling this for an endpoint of the
      // Api.
      break;
  }
  return RouteKind::json;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41"
    // passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a "/". Matching runs on the path before decoding, so such a
    // slash cannot split an id into two segments.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string targetForLog(std::string_view target) {
  const auto question = target.find('?');
  std::string out(target.substr(0, question));
  if (question == std::string_view::npos) return out;
  auto query = target.substr(question + 1);
  char separator = '?';
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto pair = query.substr(0, end);
    out += separator;
    out += pair.substr(0, pair.find('='));
    separator = '&';
    // "/x?a=1&b=2" comes out as "/x?a&b"; a "?" with nothing after it is dropped.
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return out;
}

Route routeRequest(std::string_view method, std::string_view target) {
  Route route;
  const auto question = target.find('?');
  const auto path = target.substr(0, question);
  const auto query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  // The slash keeps "/apiary" out: it stays notFound, the default kind.
  if (path != "/api" && !path.starts_with("/api/")) return route;
  // Drops "/api" but keeps the query: "/api/sync?after=12" becomes "/sync?after=12", and a bare
  // "/api" an empty string.
  route.apiTarget = std::string(target.substr(4));
  route.kind = RouteKind::json;

  // An unknown path or method under "/api" is the Api's to refuse, after the checks of a JSON
  // request (length, token), like any other.
  const EndpointMatch match = matchEndpoint(method, path.substr(4));
  if (match.found == EndpointFound::yes) {
    route.endpoint = match.endpoint->route;
    route.hashesPassword = match.endpoint->hashesPassword;
  }
  // The test for no match comes first, because only a match of some kind has its endpoint read.
  if (match.found == EndpointFound::no || match.endpoint->server == Server::api) return route;

  // One of the HTTP layer's own: a malformed escape is a bad request whatever the method.
  std::optional<std::string> id = std::string(match.captures["id"]);
  if (match.endpoint->id == IdRule::percentDecoded) id = percentDecode(*id);
  // Starts as an empty name, not as nothing, so that the check below fails only when decoding did.
  std::optional<std::string> name = std::string();
  if (match.endpoint->server == Server::upload) name = percentDecode(queryValue(query, "name").value_or(""));
  if (!id || !name) return Route{RouteKind::badRequest, std::move(route.apiTarget), {}, {}, {}};
  route.id = std::move(*id);
  route.name = std::move(*name);
  route.kind = match.found == EndpointFound::yes ? kindOf(match.endpoint->server) : RouteKind::methodNotAllowed;
  return route;
}

}  // namespace murvel::server
