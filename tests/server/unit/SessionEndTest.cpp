// The end of a session as the event streams learn it: a logout tells of that one session, a
// deleted account of all of the user's, and only once; a stream's "hello" and the check of open
// streams' sessions see the same ends, so that neither a race nor a missed notice leaves a stream
// of an ended session open.
#include "ServiceFixture.h"

#include "core/text/JsonWriters.h"

#include <vector>

namespace murvel::server::testing {
namespace {

class SessionEnds : public ServiceFixture {
 protected:
  void SetUp() override {
    api_->setSessionEndSink([this](const std::vector<SessionEnd>& ended) { told.push_back(ended); });
  }
  SessionRef session(const std::string& token) {
    const auto signedIn = api_->signIn(token);
    EXPECT_TRUE(signedIn);
    return signedIn.value_or(SessionRef{});
  }

  std::vector<std::vector<SessionEnd>> told;
};

TEST_F(SessionEnds, ALogoutEndsThatSessionAndADeletedAccountEveryOneOfIt) {
  const Person anna = registerPerson("anna", "correct horse");
  const Person boris = registerPerson("boris");
  const auto second = fromJson<AuthResponse>(
      ok("POST", "/login", "", {{"username", "anna"}, {"password", "correct horse"}, {"device", "phone"}}));
  const SessionRef first = session(anna.token), phone = session(second.token), theirs = session(boris.token);
  EXPECT_EQ(first.user, anna.user.id);
  EXPECT_EQ(phone.user, anna.user.id);
  EXPECT_NE(first.key, phone.key);
  const std::vector<SessionRef> streams{first, phone, theirs, phone};
  EXPECT_TRUE(api_->endedAmong(streams).empty());
  EXPECT_EQ(api_->helloSeq(phone), api_->currentSeq());

  ok("POST", "/logout", second.token);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (std::vector<SessionEnd>{{anna.user.id, phone.key}}));
  EXPECT_FALSE(api_->helloSeq(phone));
  EXPECT_EQ(api_->helloSeq(first), api_->currentSeq());
  // Each stream of the ended session is named, the others are not.
  const std::vector<SessionEnd> phoneEnded{{anna.user.id, phone.key}, {anna.user.id, phone.key}};
  EXPECT_EQ(api_->endedAmong(streams), phoneEnded);
  // A token already logged out ends nothing more.
  EXPECT_EQ(call("POST", "/logout", second.token).status, 401u);
  EXPECT_EQ(told.size(), 1u);

  ok("DELETE", "/account", anna.token, {{"password", "correct horse"}});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], (std::vector<SessionEnd>{{anna.user.id, std::nullopt}}));
  EXPECT_TRUE(told[1][0].ends(first));
  EXPECT_FALSE(told[1][0].ends(theirs));
  EXPECT_FALSE(api_->helloSeq(first));
  EXPECT_EQ(api_->endedAmong(streams),
            (std::vector<SessionEnd>{{anna.user.id, first.key}, {anna.user.id, phone.key}, {anna.user.id, phone.key}}));
}

}  // namespace
}  // namespace murvel::server::testing
