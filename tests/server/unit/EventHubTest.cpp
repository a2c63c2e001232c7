// The hub's bookkeeping of open streams: the cap per user ends the oldest stream, a stream that
// left is neither counted nor woken, and the cap of one user leaves the others alone; the end of
// a session closes exactly the streams of that session, or of every session of a user.
#include "server/http/EventHub.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace murvel::server::testing {
namespace {

class EventHubTest : public ::testing::Test {
 protected:
  std::shared_ptr<EventSubscriber> stream(std::int64_t user, std::uint64_t session = 0) {
    return std::make_shared<EventSubscriber>(io.get_executor(), SessionRef{user, session});
  }

  boost::asio::io_context io;
};

TEST_F(EventHubTest, ANewStreamBeyondTheCapEndsTheUsersOldest) {
  EventHub hub(3);
  std::vector<std::shared_ptr<EventSubscriber>> anna;
  for (int i = 0; i < 5; ++i) {
    anna.push_back(stream(1));
    ASSERT_TRUE(hub.subscribe(anna.back()));
  }
  const auto boris = stream(2);
  ASSERT_TRUE(hub.subscribe(boris));
  EXPECT_EQ(hub.size(), 4u);
  // The first two were displaced, in the order they came.
  EXPECT_TRUE(anna[0]->closing());
  EXPECT_TRUE(anna[1]->closing());
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(anna[i]->closing()) << i;
  EXPECT_FALSE(boris->closing());

  // Only the listed ones hear of a change.
  hub.publish({1}, 7);
  EXPECT_EQ(anna[0]->takePending(), 0);
  EXPECT_EQ(anna[3]->takePending(), 7);
  EXPECT_EQ(boris->takePending(), 0);

  // A stream that left frees its place: the next one displaces nobody.
  hub.unsubscribe(anna[3].get());
  EXPECT_EQ(hub.size(), 3u);
  const auto another = stream(1);
  ASSERT_TRUE(hub.subscribe(another));
  EXPECT_FALSE(anna[2]->closing());
  hub.publish({1}, 8);
  EXPECT_EQ(anna[3]->takePending(), 0);
  EXPECT_EQ(another->takePending(), 8);

  // Now full again: the oldest still listed goes next.
  ASSERT_TRUE(hub.subscribe(stream(1)));
  EXPECT_TRUE(anna[2]->closing());
  EXPECT_FALSE(anna[4]->closing());
}

TEST_F(EventHubTest, LeavingTwiceOrAfterBeingDisplacedChangesNothing) {
  EventHub hub(1);
  const auto first = stream(1);
  const auto second = stream(1);
  ASSERT_TRUE(hub.subscribe(first));
  ASSERT_TRUE(hub.subscribe(second));
  hub.unsubscribe(first.get());
  hub.unsubscribe(first.get());
  EXPECT_EQ(hub.size(), 1u);
  EXPECT_FALSE(second->closing());
  // The same stream registered again is listed once.
  ASSERT_TRUE(hub.subscribe(second));
  EXPECT_EQ(hub.size(), 1u);
  EXPECT_FALSE(second->closing());
  hub.unsubscribe(second.get());
  EXPECT_EQ(hub.size(), 0u);
}

TEST_F(EventHubTest, StreamsLeavingInAnyOrderLeaveExactlyTheOthersListed) {
  EventHub hub(150);
  std::vector<std::shared_ptr<EventSubscriber>> streams;
  for (int i = 0; i < 200; ++i) {
    streams.push_back(stream(1));
    ASSERT_TRUE(hub.subscribe(streams.back()));
  }
  // The first fifty were displaced; of the rest, two in three leave, from all over the list.
  for (int i = 50; i < 200; ++i) {
    if (i % 3 != 0) hub.unsubscribe(streams[i].get());
  }
  EXPECT_EQ(hub.size(), 50u);
  hub.publish({1}, 5);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(streams[i]->takePending(), i >= 50 && i % 3 == 0 ? 5 : 0) << i;

  // New ones displace the oldest of those left, in order; the others still leave one by one.
  std::vector<std::shared_ptr<EventSubscriber>> later;
  for (int i = 0; i < 110; ++i) {
    later.push_back(stream(1));
    ASSERT_TRUE(hub.subscribe(later.back()));
  }
  EXPECT_EQ(hub.size(), 150u);
  for (int i = 51; i <= 78; i += 3) EXPECT_TRUE(streams[i]->closing()) << i;
  for (int i = 81; i < 200; i += 3) {
    EXPECT_FALSE(streams[i]->closing()) << i;
    hub.unsubscribe(streams[i].get());
  }
  EXPECT_EQ(hub.size(), 110u);
  hub.publish({1}, 6);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(streams[i]->takePending(), 0) << i;
  for (const auto& s : later) EXPECT_EQ(s->takePending(), 6);
}

TEST_F(EventHubTest, AnEndedSessionClosesItsStreamsOnly) {
  EventHub hub;
  // Anna on two devices (sessions 10 and 11, the first with two streams), Boris with a session
  // whose key equals one of Anna's.
  const auto laptop = stream(1, 10), laptopAgain = stream(1, 10), phone = stream(1, 11), boris = stream(2, 10);
  for (const auto& s : {laptop, laptopAgain, phone, boris}) ASSERT_TRUE(hub.subscribe(s));
  EXPECT_EQ(hub.openSessions().size(), 4u);

  hub.endSessions({{1, 10}, {3, std::nullopt}});
  EXPECT_TRUE(laptop->closing());
  EXPECT_TRUE(laptopAgain->closing());
  EXPECT_FALSE(phone->closing());
  EXPECT_FALSE(boris->closing());

  // A closed stream stays listed until it leaves; then only the others are.
  hub.unsubscribe(laptop.get());
  hub.unsubscribe(laptopAgain.get());
  std::vector<SessionRef> open = hub.openSessions();
  std::sort(open.begin(), open.end(), [](const SessionRef& a, const SessionRef& b) { return a.user < b.user; });
  EXPECT_EQ(open, (std::vector<SessionRef>{{1, 11}, {2, 10}}));

  // Every session of a user: a deleted account.
  hub.endSessions({{1, std::nullopt}});
  EXPECT_TRUE(phone->closing());
  EXPECT_FALSE(boris->closing());
}

TEST_F(EventHubTest, ClosingEndsEveryStreamAndRefusesNewOnes) {
  EventHub hub;
  const auto a = stream(1);
  const auto b = stream(2);
  ASSERT_TRUE(hub.subscribe(a));
  ASSERT_TRUE(hub.subscribe(b));
  hub.closeAll();
  EXPECT_TRUE(a->closing());
  EXPECT_TRUE(b->closing());
  EXPECT_FALSE(hub.subscribe(stream(1)));
}

}  // namespace
}  // namespace murvel::server::testing
