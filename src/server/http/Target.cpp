// Routing of request targets between the HTTP layer's own handlers and the Api.
#include "server/http/Target.h"

#include <vector>

namespace murvel::server {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> splitSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    path.remove_prefix(1);  // the "/" before each segment
    const auto end = path.find('/');
    segments.push_back(path.substr(0, end));
    if (end == std::string_view::npos) break;
    path.remove_prefix(end);
  }
  return segments;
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
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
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
  if (path != "/api" && !path.starts_with("/api/")) return route;
  route.apiTarget = std::string(target.substr(4));
  route.kind = RouteKind::json;

  const auto segments = splitSegments(path.substr(4));
  const auto only = [&](std::string_view allowed, RouteKind kind) {
    route.kind = method == allowed ? kind : RouteKind::methodNotAllowed;
  };
  if (segments.size() == 1 && segments[0] == "events") {
    only("GET", RouteKind::events);
  } else if (segments.size() == 3 && segments[0] == "tasks" && segments[2] == "attachments") {
    only("POST", RouteKind::upload);
    auto id = percentDecode(segments[1]);
    auto name = percentDecode(queryValue(query, "name").value_or(""));
    if (!id || !name) return Route{RouteKind::badRequest, route.apiTarget, {}, {}};
    route.id = std::move(*id);
    route.name = std::move(*name);
  } else if (segments.size() == 2 && segments[0] == "attachments") {
    only("GET", RouteKind::download);
    auto id = percentDecode(segments[1]);
    if (!id) return Route{RouteKind::badRequest, route.apiTarget, {}, {}};
    route.id = std::move(*id);
  }
  return route;
}

}  // namespace murvel::server
