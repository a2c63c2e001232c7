// The cap on connections per client address and the signal that a burst of connections is over.
#include "server/http/ClientSockets.h"

#include <gtest/gtest.h>

#include <vector>

namespace murvel::server::testing {
namespace {

using boost::asio::ip::make_address;

TEST(ClientSockets, EachAddressHoldsAtMostItsShareAndTrustedProxiesAreNotCapped) {
  const TrustedProxies proxies({"10.0.0.9"});
  ClientSockets sockets(2, proxies, nullptr);
  std::vector<ClientSockets::Slot> held;
  for (int i = 0; i < 2; ++i) held.push_back(sockets.admit(make_address("192.0.2.1")));
  EXPECT_TRUE(held[0] && held[1]);
  EXPECT_FALSE(sockets.admit(make_address("192.0.2.1")));
  EXPECT_FALSE(sockets.admit(make_address("::ffff:192.0.2.1"))) << "the same client over v4-mapped IPv6";
  EXPECT_TRUE(sockets.admit(make_address("192.0.2.2"))) << "another client is not held back";
  for (int i = 0; i < 5; ++i) {
    held.push_back(sockets.admit(make_address("10.0.0.9")));
    EXPECT_TRUE(held.back()) << "a proxy carries many clients";
  }
  EXPECT_EQ(sockets.size(), 7u);

  held.erase(held.begin());  // one of the first client's connections closes
  EXPECT_EQ(sockets.size(), 6u);
  held.push_back(sockets.admit(make_address("192.0.2.1")));
  EXPECT_TRUE(held.back()) << "its place is free again";
  EXPECT_FALSE(sockets.admit(make_address("192.0.2.1")));

  // A moved slot is released once, by its new owner.
  ClientSockets::Slot moved = std::move(held.back());
  held.pop_back();
  EXPECT_EQ(sockets.size(), 7u);
  moved = {};
  EXPECT_EQ(sockets.size(), 6u);
}

TEST(ClientSockets, TheEndOfABurstIsReportedOnceTheOpenSocketsFallBelowHalfTheirPeak) {
  int bursts = 0;
  const TrustedProxies none;
  ClientSockets sockets(1000, none, [&] { ++bursts; }, 8);
  std::vector<ClientSockets::Slot> held;
  for (int i = 0; i < 10; ++i) held.push_back(sockets.admit(make_address("127.0.0.1")));
  for (int i = 0; i < 5; ++i) held.pop_back();
  EXPECT_EQ(bursts, 0) << "half of the peak are still open";
  held.pop_back();
  EXPECT_EQ(bursts, 1);
  // The peak starts again from the 4 left: closing them all is no burst of its own (below the floor).
  held.clear();
  EXPECT_EQ(bursts, 1);

  // A few connections coming and going never count as a burst.
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 7; ++i) held.push_back(sockets.admit(make_address("127.0.0.1")));
    held.clear();
  }
  EXPECT_EQ(bursts, 1);
}

}  // namespace
}  // namespace murvel::server::testing
