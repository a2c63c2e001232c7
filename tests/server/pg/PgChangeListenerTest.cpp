// Changes between instances on one database: a store hears what another commits (only once it
// commits, never its own), a change for thousands of users reaches every one of them, a
// listener whose connection the server ended connects again, says that it may have missed
// something and hears later changes; and a session that hangs inside a transaction is ended by
// the server instead of blocking every writer for good.
#include "PgDatabaseTest.h"

#include "server/store/PgStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace murvel::server {
namespace {

using namespace std::chrono_literals;

// What one store heard of other instances.
class Heard {
 public:
  OutsideChangeSink sink() {
    return [this](const OutsideChange& change) {
      const std::lock_guard lock(mutex_);
      changes_.push_back(change);
      arrived_.notify_all();
    };
  }
  /// Waits up to `timeout` until what was heard satisfies `done`.
  bool waitUntil(const std::function<bool(const std::vector<OutsideChange>&)>& done,
                 std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return done(changes_); });
  }
  /// Waits up to five seconds for a change satisfying `match`.
  bool waitFor(const std::function<bool(const OutsideChange&)>& match) {
    return waitUntil([&](const std::vector<OutsideChange>& all) { return std::any_of(all.begin(), all.end(), match); });
  }
  std::vector<OutsideChange> all() {
    const std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<OutsideChange> changes_;
};

class PgChangeListenerTest : public PgDatabaseTest {
 protected:
  // A change as the service writes one: a sequence number, announced to `users`.
  static std::int64_t change(PgStore& store, const std::vector<std::int64_t>& users) {
    std::int64_t seq = 0;
    store.write([&](StoreTx& tx) {
      seq = tx.nextSeq();
      tx.announce(users, seq);
    });
    return seq;
  }
};

TEST_F(PgChangeListenerTest, AnotherStoreHearsCommittedChangesOnlyAndNeverItsOwn) {
  PgStore one(url_, 1), two(url_, 1);
  Heard heardByOne, heardByTwo;
  one.hearOtherInstances(heardByOne.sink());
  two.hearOtherInstances(heardByTwo.sink());

  // A write that fails after announcing is rolled back, and so is its notice.
  EXPECT_THROW(one.write([&](StoreTx& tx) {
    tx.announce({99}, tx.nextSeq());
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  const std::int64_t seq = change(one, {5, 6});
  ASSERT_TRUE(heardByTwo.waitFor([&](const OutsideChange& c) { return c.seq == seq; }));
  const auto changes = heardByTwo.all();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].users, (std::vector<std::int64_t>{5, 6}));
  EXPECT_FALSE(changes[0].everyone);

  // Two's own change reaches one; by then one's own echo would have arrived too.
  const std::int64_t back = change(two, {5});
  ASSERT_TRUE(heardByOne.waitFor([&](const OutsideChange& c) { return c.seq == back; }));
  EXPECT_EQ(heardByOne.all().size(), 1u);
  EXPECT_EQ(heardByTwo.all().size(), 1u);
}

TEST_F(PgChangeListenerTest, AChangeForThousandsOfUsersReachesEveryOne) {
  PgStore one(url_, 1), two(url_, 1);
  Heard heard;
  two.hearOtherInstances(heard.sink());
  std::vector<std::int64_t> users;
  for (std::int64_t id = 1'000'000'000; id < 1'000'003'000; ++id) users.push_back(id);
  const std::int64_t seq = change(one, users);
  std::set<std::int64_t> named;
  ASSERT_TRUE(heard.waitUntil([&](const std::vector<OutsideChange>& all) {
    named.clear();
    for (const auto& c : all) {
      if (c.seq == seq) named.insert(c.users.begin(), c.users.end());
    }
    return named.size() == users.size();
  })) << named.size();
}

TEST_F(PgChangeListenerTest, AListenerCutOffByTheServerReconnectsAndHearsLaterChanges) {
  PgStore one(url_, 1), two(url_, 1);
  Heard heard;
  two.hearOtherInstances(heard.sink());
  {
    // Every other session of the database ends, as in a fail-over: the writers connect again
    // on their next transaction, the listener on its own.
    pg::Connection admin(url_);
    admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
               "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  }
  ASSERT_TRUE(heard.waitFor([](const OutsideChange& c) { return c.everyone; }));
  const std::int64_t seq = change(one, {8});
  ASSERT_TRUE(heard.waitFor([&](const OutsideChange& c) { return c.seq == seq; }));
  EXPECT_EQ(heard.all().back().users, std::vector<std::int64_t>{8});
}

TEST_F(PgChangeListenerTest, StoppingTheListenerEndsTheCallsAtOnce) {
  PgStore one(url_, 1), two(url_, 1);
  Heard heard;
  two.hearOtherInstances(heard.sink());
  const auto started = std::chrono::steady_clock::now();
  two.hearOtherInstances(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  change(one, {1});
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(heard.all().empty());
}

TEST_F(PgChangeListenerTest, ASessionIdleInATransactionIsEndedAndWritersGoOn) {
  // The operator's own value wins over the service's default of 30 s.
  EXPECT_EQ(pg::Connection(url_).run("SHOW idle_in_transaction_session_timeout").text(0, 0), "30s");
  const std::string shortUrl = url_ + (url_.find('?') == std::string::npos ? "?" : "&") +
                               "options=-c%20idle_in_transaction_session_timeout%3D1s";
  pg::Connection hung(shortUrl);
  EXPECT_EQ(hung.run("SHOW idle_in_transaction_session_timeout").text(0, 0), "1s");

  PgStore store(url_, 1);
  // A writer of some instance takes the counter's lock and then hangs.
  hung.exec("BEGIN");
  hung.exec("SELECT seq FROM counter WHERE id = 1 FOR UPDATE");
  const auto started = std::chrono::steady_clock::now();
  std::int64_t seq = 0;
  store.write([&](StoreTx& tx) { seq = tx.nextSeq(); });
  EXPECT_EQ(seq, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_THROW(hung.exec("COMMIT"), pg::Error);
}

}  // namespace
}  // namespace murvel::server
