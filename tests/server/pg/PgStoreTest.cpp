// What only the PostgreSQL store has to get right: instances that start together migrate once,
// a newer schema is refused untouched, two instances on one database share one sequence in commit
// order and lose no update, values never become SQL, and a connection the server dropped is
// opened again.
#include "PgCluster.h"
#include "PgDatabaseTest.h"

#include "server/store/PgStore.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace murvel::server {
namespace {

class PgStoreTest : public PgDatabaseTest {
 protected:
  std::int64_t scalar(const char* sql) {
    pg::Connection db(url_);
    return db.run(sql).integer(0, 0);
  }
};

// Two users and one task between them, for writers to work on.
struct Pair {
  std::int64_t alice = 0, bob = 0;
};

Pair makePair(PgStore& store) {
  Pair p;
  store.write([&](StoreTx& tx) {
    p.alice = tx.insertUser(UserRow{0, "alice", "alice", "Alice", "AAAA-1111", "hash", "2025-01-01T00:00:00Z", ""});
    p.bob = tx.insertUser(UserRow{0, "bob", "bob", "Bob", "BBBB-2222", "hash", "2025-01-01T00:00:00Z", ""});
  });
  return p;
}

TaskRow taskRow(const std::string& id, const Pair& p, std::int64_t seq, const std::string& title = "t") {
  TaskRow t;
  t.id = id;
  t.creator = p.alice;
  t.assignee = p.bob;
  t.title = title;
  t.status = "pending";
  t.created_at = t.updated_at = "2025-01-01T00:00:00Z";
  t.seq = seq;
  return t;
}

TEST_F(PgStoreTest, InstancesStartingTogetherMigrateOnce) {
  constexpr int instances = 6;
  std::latch start(instances);
  std::vector<std::string> failures(instances);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < instances; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          PgStore store(url_, 1);
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      });
    }
  }
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(scalar("SELECT version FROM schema_version"), PgStore::schemaVersion());
  EXPECT_EQ(scalar("SELECT count(*) FROM schema_version"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM counter"), 1);
  EXPECT_EQ(scalar("SELECT seq FROM counter"), 0);
}

TEST_F(PgStoreTest, ADatabaseFromANewerServiceIsRefusedUntouched) {
  {
    PgStore store(url_, 1);
    makePair(store);
  }
  pg::Connection(url_).exec("UPDATE schema_version SET version = version + 1");
  EXPECT_THROW(PgStore(url_, 1), std::runtime_error);
  EXPECT_EQ(scalar("SELECT version FROM schema_version"), PgStore::schemaVersion() + 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM users"), 2);
}

TEST_F(PgStoreTest, TwoInstancesShareOneSequenceInCommitOrder) {
  PgStore first(url_, 2), second(url_, 2);
  const Pair pair = makePair(first);
  constexpr int writersPerInstance = 2, each = 40;
  std::atomic<bool> writing = true;
  std::vector<std::string> holes;
  const auto hole = [&](const std::string& what) {
    if (holes.size() < 5) holes.push_back(what);
  };
  std::jthread reader([&] {
    // Whatever a snapshot shows, it is every number up to the current one: a client that synced
    // up to N can never later be shown a change below N.
    while (writing) {
      second.read([&](StoreTx& tx) {
        const std::int64_t current = tx.currentSeq();
        std::int64_t expected = 0;
        for (const TaskRow& t : tx.tasksOf(pair.alice, 0)) {
          if (t.seq != ++expected) hole("seq " + std::to_string(t.seq) + " shown where " + std::to_string(expected) + " belongs");
        }
        if (expected != current) hole("current " + std::to_string(current) + " but " + std::to_string(expected) + " tasks");
      });
    }
  });
  {
    std::vector<std::jthread> writers;
    for (PgStore* store : {&first, &second}) {
      for (int w = 0; w < writersPerInstance; ++w) {
        writers.emplace_back([&, store, w] {
          for (int i = 0; i < each; ++i) {
            store->write([&](StoreTx& tx) {
              const std::string id = (store == &first ? "a" : "b") + std::to_string(w) + "-" + std::to_string(i);
              tx.insertTask(taskRow(id, pair, tx.nextSeq()));
            });
          }
        });
      }
    }
  }
  writing = false;
  reader.join();
  EXPECT_EQ(holes, std::vector<std::string>{});
  std::set<std::int64_t> seqs;
  first.read([&](StoreTx& tx) {
    for (const TaskRow& t : tx.tasksOf(pair.bob, 0)) seqs.insert(t.seq);
  });
  constexpr int total = 2 * writersPerInstance * each;
  ASSERT_EQ(seqs.size(), std::size_t{total});
  EXPECT_EQ(*seqs.begin(), 1);
  EXPECT_EQ(*seqs.rbegin(), total);
}

TEST_F(PgStoreTest, WritersOnTwoInstancesLoseNoUpdate) {
  PgStore first(url_, 1), second(url_, 1);
  const Pair pair = makePair(first);
  first.write([&](StoreTx& tx) { tx.insertTask(taskRow("shared", pair, tx.nextSeq(), "0")); });
  constexpr int writersPerInstance = 2, each = 30;
  {
    std::vector<std::jthread> writers;
    for (PgStore* store : {&first, &second}) {
      for (int w = 0; w < writersPerInstance; ++w) {
        writers.emplace_back([store] {
          for (int i = 0; i < each; ++i) {
            // Read, then change what was read: the pattern of every action on a task.
            store->write([](StoreTx& tx) {
              TaskRow t = *tx.task("shared");
              t.title = std::to_string(std::stoi(t.title) + 1);
              t.seq = tx.nextSeq();
              tx.updateTask(t);
            });
          }
        });
      }
    }
  }
  second.read([&](StoreTx& tx) { EXPECT_EQ(tx.task("shared")->title, std::to_string(2 * writersPerInstance * each)); });
}

TEST_F(PgStoreTest, ValuesAreStoredAsGivenNeverAsSql) {
  PgStore store(url_, 1);
  const Pair pair = makePair(store);
  const std::vector<std::string> titles{
      "'); DROP TABLE tasks; --", "\\' OR '1'='1", "$1 $2 ?1", "Ёлка 🎄 — «ёж»", "", std::string(100000, 'x'),
      "E'\\x41'",
  };
  store.write([&](StoreTx& tx) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      TaskRow t = taskRow("t" + std::to_string(i), pair, tx.nextSeq(), titles[i]);
      t.notes = titles[i];
      t.deadline = titles[i];
      tx.insertTask(t);
    }
  });
  store.read([&](StoreTx& tx) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      const auto t = tx.task("t" + std::to_string(i));
      ASSERT_TRUE(t);
      EXPECT_EQ(t->title, titles[i]);
      EXPECT_EQ(t->notes, titles[i]);
      EXPECT_EQ(t->deadline, titles[i]);
    }
    EXPECT_EQ(tx.tasksOf(pair.alice, 0).size(), titles.size());
  });

  // PostgreSQL's text cannot hold a NUL byte: such a value is refused whole, never cut short,
  // and the transaction leaves nothing behind.
  EXPECT_THROW(store.write([&](StoreTx& tx) {
    tx.insertTask(taskRow("nul", pair, tx.nextSeq(), std::string("до\0после", 15)));
  }),
               pg::Error);
  store.read([&](StoreTx& tx) {
    EXPECT_FALSE(tx.task("nul"));
    EXPECT_EQ(tx.currentSeq(), std::int64_t(titles.size()));
  });
}

TEST_F(PgStoreTest, AConnectionTheServerDroppedIsOpenedAgain) {
  PgStore store(url_, 1);
  const Pair pair = makePair(store);
  store.read([&](StoreTx& tx) { EXPECT_TRUE(tx.userById(pair.alice)); });
  // What a database restart or a fail-over does to every connection of the service.
  pg::Connection admin(url_);
  EXPECT_GE(admin.run("SELECT count(*) FROM (SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                      "WHERE datname = current_database() AND pid <> pg_backend_pid()) AS ended")
                .integer(0, 0),
            2);
  // Termination is asynchronous: wait until the old connections are really gone.
  for (int i = 0; i < 500 && admin.run("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                       "AND pid <> pg_backend_pid()")
                                    .integer(0, 0) > 0;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // The statements prepared on the old connections are prepared again on the new ones.
  store.read([&](StoreTx& tx) { EXPECT_EQ(tx.userById(pair.alice)->username, "alice"); });
  store.write([&](StoreTx& tx) { tx.insertTask(taskRow("after", pair, tx.nextSeq())); });
  store.read([&](StoreTx& tx) { EXPECT_TRUE(tx.task("after")); });
}

}  // namespace
}  // namespace murvel::server
