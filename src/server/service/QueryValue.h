// Reading one parameter of a request target's query, for the router and the HTTP layer alike.
#pragma once

#include <optional>
#include <string_view>

namespace murvel::server {

/// The value of query parameter `key` in `query` (the text after "?"), still encoded; an empty
/// value for a key without "=".
inline std::optional<std::string_view> queryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace murvel::server
