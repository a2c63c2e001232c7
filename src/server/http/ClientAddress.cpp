#include "server/http/ClientAddress.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <optional>

namespace murvel::server {

namespace {

std::optional<boost::asio::ip::address> parse(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  // One client seen over IPv4 and over v4-mapped IPv6 is one client.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return address;
}

bool isTrusted(const boost::asio::ip::address& address, const std::vector<std::string>& trusted) {
  return std::any_of(trusted.begin(), trusted.end(), [&](const std::string& proxy) {
    const auto parsed = parse(proxy);
    return parsed && *parsed == address;
  });
}

}  // namespace

bool isIpAddress(std::string_view text) { return parse(text).has_value(); }

std::string clientAddress(std::string_view peer, std::string_view forwardedFor, const std::vector<std::string>& trusted) {
  auto current = parse(peer);
  if (!current || !isTrusted(*current, trusted)) return std::string(peer);
  while (!forwardedFor.empty()) {
    const auto comma = forwardedFor.rfind(',');
    const auto entry = comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
    const auto address = parse(entry);
    if (!address) break;
    current = address;
    if (!isTrusted(*current, trusted)) break;
  }
  return current->to_string();
}

}  // namespace murvel::server
