// Which address a request comes from. Behind a reverse proxy every connection comes from the
// proxy, so login throttling would put everyone in one bucket; the proxy names the real client
// in X-Forwarded-For. That header is the client's own text, though, so it is believed only from
// the operator's trusted proxies, and read from the right: each trusted hop appends the address
// it saw, and whatever stands left of the nearest untrusted one may be made up.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace murvel::server {

/// The operator's trusted proxies, parsed once when the server starts rather than per request.
class TrustedProxies {
 public:
  TrustedProxies() = default;
  /// Throws std::invalid_argument for an entry that is not an IP address.
  explicit TrustedProxies(const std::vector<std::string>& addresses);
  bool contains(const boost::asio::ip::address& address) const;
  bool empty() const { return addresses_.empty(); }

 private:
  std::vector<boost::asio::ip::address> addresses_;
};

/// `peer` itself unless it is one of `trusted`; then the nearest X-Forwarded-For entry that is not
/// a trusted proxy (or the leftmost, when all are). An entry that is not an address ends the walk
/// at the last good one.
std::string clientAddress(std::string_view peer, std::string_view forwardedFor, const TrustedProxies& trusted);

/// `address` as IPv4 when it is IPv4 mapped into IPv6: one client seen both ways is one client.
boost::asio::ip::address unmapped(const boost::asio::ip::address& address);

/// True when `text` is an IPv4 or IPv6 address (what --trusted-proxy takes).
bool isIpAddress(std::string_view text);

}  // namespace murvel::server
