// Ending a session ends its event streams at once: a logout those of that session only (the same
// person's other devices go on hearing changes), a deleted account every one of the person's,
// while the friend's stream stays and hears of the deletion.
#include "ServiceHarness.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murvel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class SessionStreams : public ::testing::Test {
 protected:
  SessionStreams()
      : server_(dir_ / "service", true), pair_(makeSharedPair(overHttp(server_), makeInviteCode(dir_ / "service"))) {}

  HttpReply comment(const std::string& token, const std::string& text) {
    return call(server_.port(), "POST", "/api/tasks/" + pair_.taskId + "/comments",
                boost::json::serialize(boost::json::object{{"comment", text}}), token);
  }

  TempDir dir_;
  ServerProcess server_;
  SharedPair pair_;
};

TEST_F(SessionStreams, ALogoutEndsThatSessionsStreamsAndNoOther) {
  const std::string phone = loginAgain(server_.port(), "boris", "phone");
  const auto laptop = openEventStream(server_.port(), pair_.borisToken);
  const auto laptopAgain = openEventStream(server_.port(), pair_.borisToken);
  const auto onPhone = openEventStream(server_.port(), phone);

  ASSERT_EQ(call(server_.port(), "POST", "/api/logout", "", pair_.borisToken).status, 200);
  EXPECT_TRUE(eventStreamEnded(*laptop, 5s)) << laptop->readUntil("\x01", 0ms);
  EXPECT_TRUE(eventStreamEnded(*laptopAgain, 5s));
  // The other device's stream goes on delivering.
  ASSERT_EQ(comment(pair_.annaToken, "после выхода").status, 200);
  EXPECT_THAT(onPhone->readUntil("event: change", 5s), HasSubstr("event: change"));
  EXPECT_EQ(call(server_.port(), "GET", "/api/events", "", pair_.borisToken).status, 401);
}

TEST_F(SessionStreams, ADeletedAccountEndsEveryStreamOfItAndTheFriendsStreamHearsOfIt) {
  const std::string phone = loginAgain(server_.port(), "boris", "phone");
  const auto laptop = openEventStream(server_.port(), pair_.borisToken);
  const auto onPhone = openEventStream(server_.port(), phone);
  const auto anna = openEventStream(server_.port(), pair_.annaToken);

  ASSERT_EQ(call(server_.port(), "DELETE", "/api/account", R"({"password":"boris-password-1"})", phone).status, 200);
  EXPECT_TRUE(eventStreamEnded(*laptop, 5s)) << laptop->readUntil("\x01", 0ms);
  EXPECT_TRUE(eventStreamEnded(*onPhone, 5s)) << onPhone->readUntil("\x01", 0ms);
  EXPECT_THAT(anna->readUntil("event: change", 5s), HasSubstr("event: change"));
}

}  // namespace
}  // namespace murvel::testing
