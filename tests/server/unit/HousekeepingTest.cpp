// Housekeeping: sessions idle too long stop working and are swept, spent invitations go, and
// files nobody names leave the attachments folder, but never one an upload is about to commit.
#include "ServiceFixture.h"

#include "core/text/JsonWriters.h"

#include "server/service/ServiceText.h"
#include "server/store/Pg.h"
#include "server/store/Sqlite.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace murvel::server::testing {
namespace {

namespace fs = std::filesystem;

std::string daysAgo(int days) { return daysFromNowText(-days); }

class Housekeeping : public FriendsWithTask {
 protected:
  fs::path folder() const { return dir_.path() / "data" / "attachments"; }

  /// A second connection to the service's database, as another process would have.
  sqlite::Connection raw() const {
    sqlite::Connection db(dir_.path() / "data" / "murvel.db", false, false);
    sqlite3_busy_timeout(db.raw(), 5000);
    return db;
  }
  std::int64_t count(const char* sql) const {
    if (onPostgres()) return pg::Connection(database_).run(sql).integer(0, 0);
    auto db = raw();
    sqlite::Use q(db.cached(sql));
    return q->step() ? q->integer(0) : -1;
  }
  void exec(const std::string& sql) const {
    if (onPostgres()) return pg::Connection(database_).exec(sql.c_str());
    raw().exec(sql.c_str());
  }

  /// Another writer holding the database until release(): every write waits behind it.
  class Blocker {
   public:
    explicit Blocker(const Housekeeping& test) {
      if (test.onPostgres()) {
        // Every write transaction locks the counter row first.
        pg_.emplace(test.database_);
        pg_->exec("BEGIN");
        pg_->exec("SELECT seq FROM counter WHERE id = 1 FOR UPDATE");
      } else {
        sqlite_.emplace(test.raw());
        sqlite_->exec("BEGIN IMMEDIATE");
      }
    }
    void release() {
      if (pg_) pg_->exec("COMMIT");
      if (sqlite_) sqlite_->exec("COMMIT");
    }

   private:
    std::optional<pg::Connection> pg_;
    std::optional<sqlite::Connection> sqlite_;
  };

  static void age(const fs::path& file, std::chrono::hours by) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - by);
  }
};

TEST_F(Housekeeping, SessionsIdleLongerThanTheLimitStopWorkingAndAreSwept) {
  // Alice's session was last used 91 days ago, Bob's 89: the default limit is 90 days.
  exec("UPDATE sessions SET last_used_at = '" + daysAgo(91) + "' WHERE user_id = " + std::to_string(alice.user.id));
  exec("UPDATE sessions SET last_used_at = '" + daysAgo(89) + "' WHERE user_id = " + std::to_string(bob.user.id));
  // A change checks the session in its own transaction: refused, and the session gone all the same.
  const auto tasks = count("SELECT count(*) FROM tasks");
  const Reply change =
      call("POST", "/tasks", alice.token, json::compact(json::object{{"assignee", bob.user.friend_id}, {"title", "t"}}));
  EXPECT_EQ(change.status, 401u);
  EXPECT_EQ(change.body, Api::unauthorized().body);
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE user_id = 1"), 0) << "expired on use";
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), tasks);
  const Reply stale = call("GET", "/sync?after=0", alice.token);
  EXPECT_EQ(stale.status, 401u);
  EXPECT_EQ(stale.body, Api::unauthorized().body);
  EXPECT_EQ(call("GET", "/sync?after=0", bob.token).status, 200u);

  // Signing in again works; the sweep removes sessions nobody comes back with.
  const auto again = fromJson<AuthResponse>(
      ok("POST", "/login", "", {{"username", "alice"}, {"password", "correct horse"}, {"device", "d"}}));
  const auto bobSession = api_->signIn(bob.token);
  exec("UPDATE sessions SET last_used_at = '" + daysAgo(200) + "' WHERE user_id = " + std::to_string(bob.user.id));
  std::vector<SessionEnd> ended;
  api_->setSessionEndSink(
      [&](const std::vector<SessionEnd>& told) { ended.insert(ended.end(), told.begin(), told.end()); });
  EXPECT_EQ(api_->housekeep().sessions, 1);
  // Its event streams are told, as for a logout.
  ASSERT_TRUE(bobSession);
  EXPECT_EQ(ended, (std::vector<SessionEnd>{{bob.user.id, bobSession->key}}));
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);
  EXPECT_EQ(api_->authenticate(again.token), alice.user.id);
}

TEST_F(Housekeeping, TheLimitIsTheOperators) {
  auto options = this->options();
  options.housekeeping.sessionDays = 7;
  api_.reset();
  api_ = Api::open(options);
  exec("UPDATE sessions SET last_used_at = '" + daysAgo(8) + "' WHERE user_id = " + std::to_string(alice.user.id));
  EXPECT_FALSE(api_->authenticate(alice.token));
  EXPECT_EQ(api_->authenticate(bob.token), bob.user.id);
}

TEST_F(Housekeeping, SpentInvitationsGoAndOpenOnesStillRegister) {
  const std::string expired = api_->makeInvite(1);
  exec("UPDATE invites SET expires_at = '" + daysAgo(1) + "' WHERE used_at IS NULL");
  const std::string open = api_->makeInvite(1);
  // Two used (Alice's and Bob's registrations) and one expired.
  EXPECT_EQ(api_->housekeep().invites, 3);
  EXPECT_EQ(count("SELECT count(*) FROM invites"), 1);
  const json::object registration{{"invite", open}, {"username", "vera"}, {"password", "secret-pass"}};
  EXPECT_EQ(call("POST", "/register", "", json::compact(registration)).status, 201u);
}

TEST_F(Housekeeping, OnlyOldFilesThatNoAttachmentNamesAreRemoved) {
  if (onPostgres()) GTEST_SKIP() << "the attachments folder is the embedded engine's; see the large-object test";
  const RemoteAttachment kept = attach(bob, task, "a.txt", "kept");
  struct Case {
    std::string name;
    std::chrono::hours age;
    bool stays;
  };
  const std::string orphan = "0123456789abcdef0123456789abcdef";
  const Case cases[] = {
      {kept.id, std::chrono::hours(48), true},                    // committed
      {"upload-" + orphan + ".part", std::chrono::hours(2), false},  // left by a crash
      {"upload-" + std::string(32, 'e') + ".part", std::chrono::hours(0), true},  // still streaming
      {orphan, std::chrono::hours(2), false},                     // renamed, never committed
      {std::string(32, 'f'), std::chrono::hours(0), true},        // renamed, commit under way
      {"README.txt", std::chrono::hours(48), true},                 // not ours
  };
  for (const Case& c : cases) {
    if (!fs::exists(folder() / c.name)) murvel::testing::writeFile(folder() / c.name, "x");
    age(folder() / c.name, c.age);
  }
  const SweepReport report = api_->housekeep();
  EXPECT_EQ(report.temporaries, 1);
  EXPECT_EQ(report.orphans, 1);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder() / c.name), c.stays) << c.name;
  EXPECT_EQ(std::get<Download>(api_->openDownload(bob.user.id, kept.id)).size(), 4);
}

// On PostgreSQL the contents are large objects: a crashed upload leaves only its spool file, and
// an object that no row names (a row removed round the trigger) is unlinked.
TEST_F(Housekeeping, OnPostgresOldSpoolFilesAndUnnamedObjectsAreRemoved) {
  if (!onPostgres()) GTEST_SKIP() << "large objects are PostgreSQL's";
  const RemoteAttachment kept = attach(bob, task, "a.txt", "kept");
  const auto unnamed = pg::Connection(database_).run("SELECT lo_from_bytea(0, '\\x00ff'::bytea)").text(0, 0);
  const fs::path stale = uploadFolder() / ("upload-" + std::string(32, 'a') + ".part");
  const fs::path streaming = uploadFolder() / ("upload-" + std::string(32, 'b') + ".part");
  const fs::path foreign = uploadFolder() / "README.txt";
  for (const fs::path& file : {stale, streaming, foreign}) murvel::testing::writeFile(file, "x");
  age(stale, std::chrono::hours(2));
  age(foreign, std::chrono::hours(48));
  EXPECT_EQ(storedContents(), (std::set<std::string>{kept.id, "orphan " + unnamed}));

  const SweepReport report = api_->housekeep();
  EXPECT_EQ(report.temporaries, 1);
  EXPECT_EQ(report.orphans, 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(streaming));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_EQ(storedContents(), std::set<std::string>{kept.id});
  EXPECT_EQ(std::get<Download>(api_->openDownload(bob.user.id, kept.id)).size(), 4);
}

TEST_F(Housekeeping, AFileWaitingForItsCommitIsNotAnOrphan) {
  // Another writer holds the database, so the upload's file is renamed into place and its row
  // waits. However old the file looks meanwhile, a sweep must leave it alone.
  Blocker blocker(*this);
  const auto temp = api_->newUploadTemp();
  murvel::testing::writeFile(temp, "payload");
  ApiReply committed;
  std::thread upload([&] { committed = api_->commitUpload(bob.user.id, task, "p.txt", "text/plain", temp, 7); });

  // On PostgreSQL there is no file: see the next test.
  fs::path renamed;
  for (int i = 0; i < 200 && renamed.empty() && !onPostgres(); ++i) {
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (entry.path().filename().string().size() == 32) renamed = entry.path();
    }
    if (renamed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!renamed.empty()) age(renamed, std::chrono::hours(5));
  SweepReport report;
  std::thread sweep([&] { report = api_->housekeep(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  blocker.release();
  upload.join();
  sweep.join();

  EXPECT_TRUE(onPostgres() || !renamed.empty()) << "the file was never renamed into place";
  ASSERT_EQ(committed.status, 201u) << committed.body;
  EXPECT_EQ(report.orphans, 0);
  const auto id = std::string(json::parse(committed.body).as_object().at("id").as_string());
  EXPECT_EQ(std::get<Download>(api_->openDownload(alice.user.id, id)).size(), 7);
}

// On PostgreSQL an upload's object is written and committed before its turn in the writers' queue;
// a sweep that has its turn first must leave the object, which no row names yet, alone.
TEST_F(Housekeeping, OnPostgresAnObjectWaitingForItsLinkIsNotAnOrphan) {
  if (!onPostgres()) GTEST_SKIP() << "large objects are PostgreSQL's";
  // Bounded: what never comes fails the test rather than hang it.
  const auto until = [&](const char* sql, std::int64_t value) {
    for (int i = 0; i < 1000; ++i) {
      if (count(sql) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  Blocker blocker(*this);
  SweepReport report;
  std::thread sweep([&] { report = api_->housekeep(); });
  EXPECT_TRUE(until("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                    "AND wait_event_type = 'Lock'",
                    1))
      << "the sweep never queued";
  const auto temp = api_->newUploadTemp();
  murvel::testing::writeFile(temp, "payload");
  ApiReply committed;
  std::thread upload([&] { committed = api_->commitUpload(bob.user.id, task, "p.txt", "text/plain", temp, 7); });
  // The object is committed, and its link can only come after the sweep, which is ahead in the queue.
  EXPECT_TRUE(until("SELECT count(*) FROM pg_largeobject_metadata", 1)) << "the object is written before its turn";
  blocker.release();
  sweep.join();
  upload.join();

  EXPECT_EQ(report.orphans, 0);
  ASSERT_EQ(committed.status, 201u) << committed.body;
  const auto id = std::string(json::parse(committed.body).as_object().at("id").as_string());
  EXPECT_EQ(std::get<Download>(api_->openDownload(alice.user.id, id)).size(), 7);
}

}  // namespace
}  // namespace murvel::server::testing
