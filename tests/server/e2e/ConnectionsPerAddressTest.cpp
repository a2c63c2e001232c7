// The cap on open connections per client address, against the real server: one address beyond its
// share is closed at once, other addresses and the operator's proxies are served all the while.
#include "ServiceHarness.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace murvel::testing {
namespace {

using Held = std::vector<std::unique_ptr<RawConnection>>;

/// A kept-alive connection from `source` that has been served once, so the server holds it open.
std::unique_ptr<RawConnection> served(int port, const std::string& source) {
  auto c = std::make_unique<RawConnection>(port, source);
  c->send(httpRequest("GET", "/api/health"));
  EXPECT_EQ(c->readReply().status, 200) << "from " << source;
  return c;
}

TEST(ConnectionsPerAddress, OneAddressBeyondItsShareIsClosedAtOnceWhileOthersAreServed) {
  TempDir dir;
  ServerProcess server(dir / "service", true, {"--connections-per-address", "3", "--trusted-proxy", "127.0.0.3"});
  Held first;
  for (int i = 0; i < 3; ++i) first.push_back(served(server.port(), "127.0.0.1"));

  RawConnection extra(server.port(), "127.0.0.1");
  extra.send(httpRequest("GET", "/api/health"));
  EXPECT_EQ(extra.readReply(std::chrono::seconds(5)).status, 0);
  EXPECT_TRUE(extra.closedWithin(std::chrono::seconds(5)));

  served(server.port(), "127.0.0.2");
  Held proxy;
  for (int i = 0; i < 5; ++i) proxy.push_back(served(server.port(), "127.0.0.3"));
  for (auto& c : first) {
    c->send(httpRequest("GET", "/api/health"));
    EXPECT_EQ(c->readReply().status, 200) << "the connections within the cap go on";
  }

  // A connection that ends gives its place back (as soon as the server has seen it end).
  first.pop_back();
  bool admitted = false;
  for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
    RawConnection again(server.port(), "127.0.0.1");
    again.send(httpRequest("GET", "/api/health"));
    admitted = again.readReply(std::chrono::seconds(5)).status == 200;
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(admitted);
}

}  // namespace
}  // namespace murvel::testing
