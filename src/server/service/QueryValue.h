// Reading the parameters of a request target (a query value, a number in a path segment), for
// the routers of the Api and of the HTTP layer alike.
#pragma once

#include <charconv>
#include <cstdint>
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

/// `text` as a decimal number of digits only (no sign, no spaces), or nothing, also when it is
/// too large for 64 bits.
inline std::optional<std::int64_t> decimalValue(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace murvel::server
