// Which address a request comes from. Behind a reverse proxy every connection comes from the
// proxy, so login throttling would put everyone in one bucket; the proxy names the real client
// in X-Forwarded-For. That header is the client's own text, though, so it is believed only from
// the operator's trusted proxies, and read from the right: each trusted hop appends the address
// it saw, and whatever stands left of the nearest untrusted one may be made up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murvel::server {

/// `peer` itself unless it is one of `trusted`; then the nearest X-Forwarded-For entry that is not
/// a trusted proxy (or the leftmost, when all are). An entry that is not an address ends the walk
/// at the last good one.
std::string clientAddress(std::string_view peer, std::string_view forwardedFor, const std::vector<std::string>& trusted);

/// True when `text` is an IPv4 or IPv6 address (what --trusted-proxy takes).
bool isIpAddress(std::string_view text);

}  // namespace murvel::server
