/*
 * Turns address text into comparable values and decides which address a request is put down to.
 * The proxy list, the peer and the forwarded entries all go through the same parsing, which trims
 * blanks and unmaps IPv4, so that plain equality is enough to match them. The proxy list is filled
 * in its constructor and then only read.
 */
#include "server/http/ClientAddress.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace murvel::server {

namespace {

std::optional<boost::asio::ip::address> parse(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return unmapped(address);
}

}  // namespace

boost::asio::ip::address unmapped(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return address;
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& addresses) {
  for (const std::string& text : addresses) {
    const auto address = parse(text);
    if (!address) throw std::invalid_argument("--trusted-proxy: ожидается IP-адрес прокси, а не «" + text + "»");
    addresses_.push_back(*address);
  }
}

// Compares as given: the caller passes an address already unmapped, or a mapped IPv4 one will not
// match.
bool TrustedProxies::contains(const boost::asio::ip::address& address) const {
  return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

bool isIpAddress(std::string_view text) { return parse(text).has_value(); }

std::string clientAddress(std::string_view peer, std::string_view forwardedFor, const TrustedProxies& trusted) {
  // Most servers trust nobody: then the peer is the answer and needs no parsing either.
  if (trusted.empty()) return std::string(peer);
  auto current = parse(peer);
  // A peer that is not a trusted proxy is returned as its original text, and the header is
  // ignored.
  if (!current || !trusted.contains(*current)) return std::string(peer);
  while (!forwardedFor.empty()) {
    const auto comma = forwardedFor.rfind(',');
    const auto entry = comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
    const auto address = parse(entry);
    if (!address) break;
    current = address;
    if (!trusted.contains(*current)) break;
  }
  return current->to_string();
}

}  // namespace murvel::server
