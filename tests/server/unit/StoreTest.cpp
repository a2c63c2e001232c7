// The data folder: what was acknowledged is there after a reopen, a backup is a working copy, a
// database from a newer service is refused untouched, and many threads at once get one gap-free
// sequence with nothing lost.
#include "ServiceFixture.h"

#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "server/store/SqliteStore.h"

#include <sqlite3.h>

#include <set>
#include <thread>
#include <vector>

namespace murvel::server::testing {
namespace {

// The tests here reach the data folder through api_ and, where the file itself matters, through a
// raw SQLite connection. Three of them take a picture() of what Alice and Bob see, reopen the
// folder, its copy or an aged file, and expect the same text again.
class Store : public ServiceFixture {};

TEST_F(Store, EverythingCommittedIsThereAfterAReopen) {
  const Person alice = registerPerson("alice");
  const Person bob = registerPerson("bob");
  befriend(alice, bob);
  RemoteTask t = createTask(alice, bob);
  action(bob, t.id, "accept", "беру");
  attach(bob, t.id, "фото.png", "PNG");
  ok("POST", "/tasks/" + t.id + "/comments", alice.token, {{"comment", "спасибо"}});
  // Bob's own task is created and deleted at once, so a deleted task is among what must survive
  // the reopen.
  ok("DELETE", "/tasks/" + createTask(bob, alice).id, bob.token);
  const std::string invite = api_->makeInvite(2);
  // Taken after the last write: a change made between this line and the reopen would show up as a
  // false difference.
  const std::string before = picture({&alice, &bob});

  reopen();
  EXPECT_EQ(picture({&alice, &bob}), before);
  // Sessions, invitations and the sequence carry on from where they were.
  EXPECT_EQ(call("POST", "/register", "",
                 json::compact(json::object{{"invite", invite}, {"username", "vera"}, {"display_name", ""},
                                            {"password", "12345678"}, {"device", ""}}))
                .status,
            201u);
  // Read after Vera's registration, so whatever that did to the sequence is not counted. The next
  // task must then take exactly seq + 1.
  const std::int64_t seq = api_->currentSeq();
  EXPECT_EQ(createTask(alice, bob).seq, seq + 1);
  EXPECT_EQ(api_->authenticate(bob.token), bob.user.id);
}

TEST_F(Store, ABackupIsAWorkingDataFolderTakenWhileTheServiceRuns) {
  if (onPostgres()) GTEST_SKIP() << "a PostgreSQL database is copied with pg_dump";
  const Person alice = registerPerson("alice");
  const Person bob = registerPerson("bob");
  befriend(alice, bob);
  const std::string first = createTask(alice, bob).id;
  const std::string second = createTask(alice, bob, "второй").id;
  const auto file = attach(bob, first, "a.txt", "первый файл");
  const auto gone = attach(bob, second, "b.txt", "удалённый файл");
  ok("DELETE", "/tasks/" + second, alice.token);
  // The state the copy must show. The task and file added after backupTo exist in the running
  // service only, so the comparison at the end would fail if they reached the copy.
  const std::string before = picture({&alice, &bob});
  const auto target = dir_.path() / "copy";
  // Two files were attached, but one belonged to the task deleted above, which leaves 1 to copy.
  EXPECT_EQ(api_->backupTo(target), 1);
  createTask(alice, bob, "после копии");
  attach(bob, first, "c.txt", "после копии");

  // Only the files the copy names: not the deleted one, not the later one.
  std::size_t copied = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(target / "attachments")) ++copied;
  EXPECT_EQ(copied, 1u);
  EXPECT_FALSE(std::filesystem::exists(target / "attachments" / gone.id));
  EXPECT_THROW(api_->backupTo(target), std::runtime_error) << "an existing backup is never written over";
  EXPECT_TRUE(std::filesystem::exists(target / "murvel.db"));

  // From here api_ serves the copy, so the picture and the download below read nothing of the
  // original folder.
  api_ = Api::open(ApiOptions{target, 1, 8192, 1});
  EXPECT_EQ(picture({&alice, &bob}), before);
  // The size is in bytes, not letters: ten Cyrillic letters of two bytes each in UTF-8 and one
  // space make 21.
  EXPECT_EQ(std::get<Download>(api_->openDownload(alice.user.id, file.id)).size(), std::ssize(std::string("первый файл")));
}

TEST_F(Store, ADatabaseFromANewerServiceIsRefusedUntouched) {
  if (onPostgres()) GTEST_SKIP() << "the SQLite file's own check; PostgreSQL's is in PgStoreTest";
  // The service lets go of the database before the test changes the file through its own
  // connection.
  api_.reset();
  const auto file = dir_.path() / "data" / "murvel.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // One above what this build knows, computed so that the test keeps its meaning when the schema
    // version grows. SQLite itself gives user_version no meaning.
    const std::string pragma = "PRAGMA user_version = " + std::to_string(SqliteStore::schemaVersion() + 1);
    // EXPECT rather than ASSERT: the test goes on after a failure and still closes the connection.
    EXPECT_EQ(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_THROW(Api::open(options()), std::runtime_error);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // The result needs no check of its own: a failed prepare leaves stmt null, and sqlite3_step then
  // returns an error instead of SQLITE_ROW.
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), SqliteStore::schemaVersion() + 1);
  // The statement goes before its connection, because sqlite3_close refuses to close while one is
  // still open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(Store, AnOlderDatabaseWithTasksIsBroughtUpToDateAndReadsTheSame) {
  if (onPostgres()) GTEST_SKIP() << "the SQLite file's own steps";
  const Person alice = registerPerson("alice");
  const Person bob = registerPerson("bob");
  befriend(alice, bob);
  const std::string first = createTask(alice, bob).id;
  createTask(bob, alice, "встречная");
  action(bob, first, "accept", "беру");
  const std::string before = picture({&alice, &bob});
  api_.reset();
  const auto file = dir_.path() / "data" / "murvel.db";
  {
    // The indexes of the second version back in place of the third's, and the users table of
    // before the fourth.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // SQLite does not drop a column that an index uses, so the indexes go first. The version is
    // set last: sqlite3_exec stops at the first error, so a failed step leaves the old number in
    // place.
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP INDEX users_username; DROP INDEX users_skeleton; "
                           "ALTER TABLE users DROP COLUMN username_skeleton; "
                           "DROP INDEX tasks_creator_rows; DROP INDEX tasks_assignee_rows; "
                           "CREATE INDEX tasks_creator ON tasks (creator_id, seq); "
                           "CREATE INDEX tasks_assignee ON tasks (assignee_id, seq); PRAGMA user_version = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  api_ = Api::open(options());
  EXPECT_EQ(picture({&alice, &bob}), before);
  createTask(alice, bob, "после обновления");
  // A picture that never changed would pass the comparison above for nothing. The new task must
  // alter it, which also shows that the updated database takes writes.
  EXPECT_NE(picture({&alice, &bob}), before);
}

TEST_F(Store, ConcurrentWritersAndReadersShareOneSequence) {
  const Person alice = registerPerson("alice");
  const Person bob = registerPerson("bob");
  befriend(alice, bob);
  const std::int64_t start = api_->currentSeq();
  constexpr int threads = 4, each = 25;
  // One list per thread, all made before the threads start. Each worker appends only to seqs[w],
  // so no lock is needed.
  std::vector<std::vector<std::int64_t>> seqs(threads);
  {
    // The block is there for the jthread destructors: they join at its end, so the checks below
    // read seqs only after every worker has finished.
    std::vector<std::jthread> workers;
    for (int w = 0; w < threads; ++w) {
      // w is captured by value because the loop goes on changing it; what is captured by reference
      // outlives the threads.
      workers.emplace_back([&, w] {
        for (int i = 0; i < each; ++i) {
          const std::string body = json::compact(json::object{
              {"assignee", bob.user.friend_id}, {"title", "t"}, {"notes", ""}, {"deadline_has_time", false}});
          const ApiReply r = api_->handle(ApiRequest{"POST", "/tasks", alice.token, body, ""});
          // A refused request is not reported here. It leaves the thread's list shorter than 25,
          // which the size check below catches.
          if (r.status == 201) seqs[w].push_back(json::parse(r.body).as_object().at("seq").as_int64());
          (void)api_->handle(ApiRequest{"GET", "/sync?after=0", bob.token, "", ""});
        }
      });
    }
  }
  // The set drops duplicates, so 4 * 25 = 100 entries mean 100 different numbers. With start + 1
  // as the lowest and start + 100 as the highest, there is no room for a gap.
  std::set<std::int64_t> all;
  for (const auto& s : seqs) {
    EXPECT_EQ(s.size(), static_cast<std::size_t>(each));
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    all.insert(s.begin(), s.end());
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(threads * each));
  EXPECT_EQ(*all.begin(), start + 1);
  EXPECT_EQ(*all.rbegin(), start + threads * each);
  // Bob had no tasks before the threads began, so his full sync must hold exactly these 100.
  EXPECT_EQ(sync(bob).tasks.size(), static_cast<std::size_t>(threads * each));
}

}  // namespace
}  // namespace murvel::server::testing
