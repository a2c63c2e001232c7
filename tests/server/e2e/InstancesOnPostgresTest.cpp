// Two murvel_server instances on one PostgreSQL database, as behind one address: a stream held
// by one hears a change made through the other within a second, also after the database ended
// the listening connection; a logout or an account deleted through one ends the session's
// streams held by the other; and when one instance is killed in the middle of writes to both, the
// other goes on serving and every change either acknowledged is there, numbered without a gap.
#include "PgCluster.h"
#include "ServiceHarness.h"

#include "server/store/Pg.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace murvel::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Reads the stream until it holds `n` change notices or `timeout` passes; whether it does.
bool waitForChanges(RawConnection& events, std::size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (countOf(events.readUntil("\x01", 20ms), "event: change") < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

class InstancesOnPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    cluster_ = PgCluster::shared(whyNot);
    if (cluster_ == nullptr) GTEST_SKIP() << whyNot;
    url_ = cluster_->newDatabase();
    invite_ = makeInviteCode(dir_ / "invite", {"--database", url_});
  }

  // An instance with its own folder, as on its own machine.
  std::unique_ptr<ServerProcess> instance(const std::string& name, bool quiet = true) {
    return std::make_unique<ServerProcess>(dir_ / name, quiet, std::vector<std::string>{"--database", url_});
  }

  static HttpReply comment(const ServerProcess& server, const std::string& taskId, const std::string& token,
                           const std::string& text) {
    return call(server.port(), "POST", "/api/tasks/" + taskId + "/comments",
                json::serialize(json::object{{"comment", text}}), token);
  }

  PgCluster* cluster_ = nullptr;
  std::string url_;
  TempDir dir_;
  std::string invite_;
};

TEST_F(InstancesOnPostgres, AStreamOnOneInstanceHearsChangesMadeOnTheOtherAlsoAfterItsListenerIsCutOff) {
  auto one = instance("one"), two = instance("two", false);
  const SharedPair pair = makeSharedPair(overHttp(*two), invite_);
  RawConnection events(one->port());
  events.send(httpRequest("GET", "/api/events", "", pair.borisToken, {"Accept: text/event-stream"}));
  ASSERT_THAT(events.readUntil("event: hello", 10s), HasSubstr("event: hello"));

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(comment(*two, pair.taskId, pair.annaToken, "через другой экземпляр").status, 200);
  ASSERT_TRUE(waitForChanges(events, 1, 5s)) << events.readUntil("\x01", 0ms);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);

  // The database ends every session but ours, the listening ones among them. Each instance's
  // listener connects again and wakes its streams once, since it may have missed notices.
  server::pg::Connection admin(url_);
  admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
             "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  EXPECT_TRUE(waitForChanges(events, 2, 10s)) << events.readUntil("\x01", 0ms);
  // A later change still arrives, whichever instance it is made on.
  const auto again = std::chrono::steady_clock::now();
  ASSERT_EQ(comment(*two, pair.taskId, pair.annaToken, "после обрыва").status, 200);
  EXPECT_TRUE(waitForChanges(events, 3, 5s)) << events.readUntil("\x01", 0ms);
  EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
  // The operator is told that the listener lost its connection and has it again.
  EXPECT_EQ(two->stop(SIGTERM), 0);
  EXPECT_THAT(two->process().readAllStderr(), HasSubstr("снова слышны"));
}

TEST_F(InstancesOnPostgres, SessionsEndedOnOneInstanceEndTheirStreamsOnTheOther) {
  auto one = instance("one"), two = instance("two");
  const SharedPair pair = makeSharedPair(overHttp(*two), invite_);
  const std::string phone = loginAgain(two->port(), "boris", "phone");
  const auto laptop = openEventStream(one->port(), pair.borisToken);
  const auto onPhone = openEventStream(one->port(), phone);

  ASSERT_EQ(call(two->port(), "POST", "/api/logout", "", pair.borisToken).status, 200);
  EXPECT_TRUE(eventStreamEnded(*laptop, 5s)) << laptop->readUntil("\x01", 0ms);
  ASSERT_EQ(comment(*two, pair.taskId, pair.annaToken, "после выхода").status, 200);
  EXPECT_TRUE(waitForChanges(*onPhone, 1, 5s)) << "the other session's stream goes on";

  ASSERT_EQ(call(two->port(), "DELETE", "/api/account", R"({"password":"boris-password-1"})", phone).status, 200);
  EXPECT_TRUE(eventStreamEnded(*onPhone, 5s)) << onPhone->readUntil("\x01", 0ms);
}

TEST_F(InstancesOnPostgres, KillingOneInstanceMidTrafficLosesNothingAcknowledged) {
  auto one = instance("one"), two = instance("two");
  const SharedPair pair = makeSharedPair(overHttp(*one), invite_);
  std::int64_t lastSeq = 0;
  const auto made = call(two->port(), "GET", "/api/tasks/" + pair.taskId, "", pair.annaToken).json();
  for (const auto& item : made.at("history").as_array()) lastSeq = std::max(lastSeq, item.at("seq").as_int64());

  // Anna writes through one, Boris through two, each as fast as acknowledged.
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::atomic<int> afterKill{0};
  std::atomic<bool> killed{false};
  const auto writer = [&](const ServerProcess& server, const std::string& token, const std::string& who) {
    for (int i = 0; !stop; ++i) {
      const std::string text = who + " " + std::to_string(i);
      const auto reply = comment(server, pair.taskId, token, text);
      if (reply.status == 0) {
        if (killed) break;  // this writer's instance is gone
        continue;
      }
      ASSERT_EQ(reply.status, 200) << reply.body;
      const std::lock_guard lock(mutex);
      acknowledged.insert(text);
      if (killed) ++afterKill;
    }
  };
  std::thread anna(writer, std::cref(*one), pair.annaToken, "anna");
  std::thread boris(writer, std::cref(*two), pair.borisToken, "boris");
  for (;;) {
    std::this_thread::sleep_for(20ms);
    const std::lock_guard lock(mutex);
    if (acknowledged.size() >= 40) break;
  }
  killed = true;
  EXPECT_EQ(one->stop(SIGKILL), 128 + SIGKILL);
  anna.join();
  // The other instance goes on serving.
  for (int i = 0; i < 200 && afterKill < 20; ++i) std::this_thread::sleep_for(20ms);
  stop = true;
  boris.join();
  EXPECT_GE(afterKill.load(), 20);

  const auto task = call(two->port(), "GET", "/api/tasks/" + pair.taskId, "", pair.borisToken);
  ASSERT_EQ(task.status, 200) << task.body;
  std::set<std::string> stored;
  std::vector<std::int64_t> seqs;
  const auto history = task.json();
  for (const auto& item : history.at("history").as_array()) {
    if (const auto* text = item.as_object().if_contains("text"); text && text->is_string())
      stored.insert(std::string(text->as_string()));
    if (item.at("seq").as_int64() > lastSeq) seqs.push_back(item.at("seq").as_int64());
  }
  for (const auto& text : acknowledged) EXPECT_TRUE(stored.count(text)) << "lost: " << text;
  // Every change since the pair was made is a comment: their numbers run without a gap, so a
  // client that synced up to any of them misses nothing after it.
  std::sort(seqs.begin(), seqs.end());
  ASSERT_FALSE(seqs.empty());
  for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], lastSeq + 1 + static_cast<std::int64_t>(i));
  const auto synced = call(two->port(), "GET", "/api/sync?after=" + std::to_string(lastSeq), "", pair.annaToken);
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(synced.json().at("tasks").as_array().size(), 1u);
}

}  // namespace
}  // namespace murvel::testing
