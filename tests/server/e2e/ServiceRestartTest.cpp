// A reply of 2xx means the change is on disk: a server killed with SIGKILL in the middle of a
// stream of changes comes back with every change it acknowledged, and an orderly stop ends the
// event streams with a clean end of the reply.
#include "ServiceHarness.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace murvel::testing {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;

TEST(ServiceRestart, EveryAcknowledgedChangeSurvivesKill9) {
  TempDir dir;
  const auto data = dir / "service";
  const std::string invite = makeInviteCode(data);
  std::set<std::string> acknowledged;
  std::string taskId, annaToken;
  {
    ServerProcess server(data);
    const SharedPair pair = makeSharedPair(overHttp(server), invite);
    taskId = pair.taskId;
    annaToken = pair.annaToken;

    // Boris listens while Anna comments as fast as the server acknowledges.
    RawConnection events(server.port());
    events.send(httpRequest("GET", "/api/events", "", pair.borisToken, {"Accept: text/event-stream"}));
    ASSERT_THAT(events.readUntil("event: hello", std::chrono::seconds(10)), HasSubstr("event: hello"));

    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (int i = 0; !stop; ++i) {
        const std::string text = "комментарий " + std::to_string(i);
        HttpReply reply;
        try {
          reply = call(server.port(), "POST", "/api/tasks/" + taskId + "/comments",
                       json::serialize(json::object{{"comment", text}}), annaToken);
        } catch (const std::system_error&) {
          break;  // killed between two comments: the connection is refused
        }
        if (reply.status == 0) break;  // the server is gone
        if (reply.status >= 200 && reply.status < 300) {
          const std::lock_guard lock(mutex);
          acknowledged.insert(text);
        }
      }
    });
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::lock_guard lock(mutex);
      if (acknowledged.size() >= 25) break;
    }
    EXPECT_THAT(events.readUntil("event: change", std::chrono::seconds(10)), HasSubstr("event: change"));
    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
    stop = true;
    writer.join();
  }

  ServerProcess restarted(data);
  const auto reply = call(restarted.port(), "GET", "/api/tasks/" + taskId, "", annaToken);
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::set<std::string> stored;
  const auto task = reply.json();
  for (const auto& item : task.at("history").as_array()) {
    if (const auto* text = item.as_object().if_contains("text"); text && text->is_string())
      stored.insert(std::string(text->as_string()));
  }
  for (const auto& text : acknowledged) EXPECT_TRUE(stored.count(text)) << "lost: " << text;
}

TEST(ServiceRestart, OrderlyStopEndsStreamsAndExitsZero) {
  TempDir dir;
  const auto data = dir / "service";
  const std::string invite = makeInviteCode(data);
  ServerProcess server(data);
  const auto anna = call(server.port(), "POST", "/api/register",
                         json::serialize(json::object{{"invite", invite}, {"username", "anna"}, {"display_name", "Анна"},
                                                      {"password", "anna-secret-1"}, {"device", "test"}}));
  ASSERT_EQ(anna.status / 100, 2) << anna.body;
  const std::string token(anna.json().at("token").as_string());

  RawConnection events(server.port()), idle(server.port());
  events.send(httpRequest("GET", "/api/events", "", token, {"Accept: text/event-stream"}));
  ASSERT_THAT(events.readUntil("event: hello", std::chrono::seconds(10)), HasSubstr("event: hello"));
  idle.send(httpRequest("GET", "/api/sync?after=0", "", token));
  ASSERT_EQ(idle.readReply().status, 200);  // keep-alive: the connection stays open, idle

  EXPECT_EQ(server.stop(SIGTERM), 0);
  // The stream ends with the last chunk, so the client's reader returns normally.
  EXPECT_THAT(events.readUntil("\r\n0\r\n\r\n", std::chrono::seconds(10)), HasSubstr("\r\n0\r\n\r\n"));
  EXPECT_TRUE(idle.closedWithin(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace murvel::testing
