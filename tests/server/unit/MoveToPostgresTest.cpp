// Moving an embedded deployment into PostgreSQL: every record and file the people can reach is
// the same afterwards, their tokens and open invitations still work, sequence numbers go on
// without a gap or a repeat, the folder is left as it was, and a target that holds anything or a
// source that is not a data folder this build reads is refused with nothing written.
#include "ServiceFixture.h"

#include "PgCluster.h"

#include "core/text/JsonWriters.h"
#include "server/service/MoveToPostgres.h"
#include "server/store/Pg.h"
#include "server/store/Sqlite.h"
#include "support/TempDir.h"

#include <filesystem>
#include <map>

namespace murvel::server::testing {
namespace {

namespace fs = std::filesystem;

class MoveToPostgres : public ServiceFixture {
 protected:
  void SetUp() override {
    if (onPostgres()) GTEST_SKIP() << "the source of a move is an embedded data folder";
    std::string whyNot;
    cluster_ = murvel::testing::PgCluster::shared(whyNot);
    if (cluster_ == nullptr) GTEST_SKIP() << whyNot;
  }

  fs::path source() const { return dir_.path() / "data"; }

  /// Every data file of the source folder with a digest of its bytes. SQLite's -wal and -shm
  /// companions are left out: a read-only reader of a WAL database makes them, holding nothing.
  std::map<std::string, std::size_t> sourceFiles() const {
    std::map<std::string, std::size_t> out;
    for (const auto& e : fs::recursive_directory_iterator(source())) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && !name.ends_with("-wal") && !name.ends_with("-shm"))
        out[fs::relative(e.path(), source()).string()] = std::hash<std::string>()(murvel::testing::readFile(e.path()));
    }
    return out;
  }

  /// The service on the PostgreSQL database, with a data folder that holds no attachment files.
  void openTarget(const std::string& url) {
    api_.reset();
    ApiOptions o = options();
    o.dataDir = dir_.path() / "instance";
    o.database = url;
    api_ = Api::open(o);
  }

  std::string download(const Person& who, const std::string& id) {
    auto opened = api_->openDownload(*api_->authenticate(who.token), id);
    auto* file = std::get_if<Download>(&opened);
    if (file == nullptr) return "<refused>";
    std::string out(static_cast<std::size_t>(file->size()), '\0');
    EXPECT_EQ(::pread(file->fd(), out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
  }

  murvel::testing::PgCluster* cluster_ = nullptr;
};

TEST_F(MoveToPostgres, EverythingArrivesAndGoesOnFromWhereItWas) {
  const Person alice = registerPerson("alice"), bob = registerPerson("bob"), carol = registerPerson("carol");
  const Person erin = registerPerson("erin");
  befriend(alice, bob);
  befriend(bob, carol);
  befriend(erin, bob);
  ok("POST", "/contacts", alice.token, {{"friend_id", carol.user.friend_id}});  // still pending
  ok("PATCH", "/contacts/" + std::to_string(sync(bob).contacts.at(0).id), bob.token, {{"folder", "Работа"}});

  // A task in every state, with history, comments, edits and files.
  const std::string pending = createTask(alice, bob, "Ждёт").id;
  const std::string declined = createTask(alice, bob, "Отклонена").id;
  action(bob, declined, "decline", "некогда");
  const std::string accepted = createTask(bob, carol, "Принята").id;
  action(carol, accepted, "accept");
  ok("POST", "/tasks/" + accepted + "/comments", carol.token, {{"comment", "начала"}});
  const std::string done = createTask(alice, bob, "Сделана").id;
  action(bob, done, "accept");
  action(bob, done, "done", "готово");
  const std::string confirmed = createTask(carol, bob, "Подтверждена").id;
  action(bob, confirmed, "accept");
  action(bob, confirmed, "done");
  action(carol, confirmed, "confirm", "спасибо");
  ok("PATCH", "/tasks/" + pending, alice.token, {{"notes", "с заметкой"}, {"deadline", "2030-01-02"}});
  const std::string tombstone = createTask(alice, bob, "Удалена").id;
  attach(alice, tombstone, "gone.txt", "gone");
  ok("DELETE", "/tasks/" + tombstone, alice.token);
  createTask(erin, bob, "От ушедшей");
  ASSERT_EQ(call("DELETE", "/account", erin.token, R"({"password":"correct horse"})").status, 200u);

  std::string binary;
  for (int i = 0; i < 3 * 256 * 1024 + 17; ++i) binary += static_cast<char>(i * 7 % 256);
  const std::map<std::string, std::string> contents = {
      {attach(bob, pending, "пусто.txt", "").id, ""},
      {attach(alice, pending, "данные.bin", binary).id, binary},
      {attach(carol, accepted, "план.txt", "план").id, "план"},
  };
  const std::string openInvite = api_->makeInvite(30);

  const std::string before = picture({&alice, &bob, &carol});
  const std::int64_t seq = api_->currentSeq();
  api_.reset();  // as the move is meant to run: the embedded server stopped
  const auto sourceBefore = sourceFiles();

  const std::string url = cluster_->newDatabase();
  const MoveReport report = moveToPostgres(source(), url);
  EXPECT_EQ(report.users, 4);  // erin's placeholder too
  EXPECT_EQ(report.contacts, 6);
  EXPECT_EQ(report.attachments, 3);
  EXPECT_EQ(report.bytes, static_cast<std::int64_t>(binary.size() + std::string("план").size()));
  EXPECT_EQ(report.seq, seq);
  EXPECT_GT(report.sessions, 0);
  EXPECT_GT(report.history, 0);
  EXPECT_EQ(sourceFiles(), sourceBefore) << "the source folder is only read";

  openTarget(url);
  EXPECT_EQ(picture({&alice, &bob, &carol}), before) << "the same tokens see the same records";
  for (const auto& [id, bytes] : contents) EXPECT_EQ(download(bob, id), bytes) << id;

  // New writes continue the sequence and the identities: a client that had seen `seq` gets
  // exactly the next change.
  const std::string next = createTask(bob, alice, "После переезда").id;
  const SyncResponse delta = sync(alice, seq);
  ASSERT_EQ(delta.tasks.size(), 1u);
  EXPECT_EQ(delta.tasks[0].id, next);
  EXPECT_EQ(delta.tasks[0].seq, seq + 1);
  const auto vera = fromJson<AuthResponse>(ok("POST", "/register", "",
                                              {{"invite", openInvite}, {"username", "vera"}, {"password", "correct horse"}}));
  EXPECT_GT(vera.user.id, carol.user.id);
  EXPECT_EQ(call("POST", "/login", "", R"({"username":"ALICE","password":"correct horse"})").status, 200u);
  // The names' keys and skeletons came along: a look-alike of a moved name is refused.
  const json::object lookAlike{{"invite", api_->makeInvite(1)}, {"username", "\u0430lice"}, {"password", "correct horse"}};
  EXPECT_EQ(call("POST", "/register", "", json::compact(lookAlike)).status, 409u);
  befriend(Person{vera.token, vera.user}, alice);  // new contact rows after the copied ones
}

TEST_F(MoveToPostgres, ATargetThatHoldsAnythingIsRefusedUntouched) {
  const Person alice = registerPerson("alice");
  api_.reset();
  const std::string url = cluster_->newDatabase();
  moveToPostgres(source(), url);
  const std::string moved = murvel::testing::PgCluster::everyRow(url);
  EXPECT_THROW(moveToPostgres(source(), url), std::runtime_error);
  EXPECT_EQ(murvel::testing::PgCluster::everyRow(url), moved);

  // Another program's tables: not even ours are added.
  const std::string foreign = cluster_->newDatabase();
  pg::Connection(foreign).exec("CREATE TABLE notes (id integer)");
  try {
    moveToPostgres(source(), foreign);
    ADD_FAILURE() << "a database with other tables was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not empty"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(pg::Connection(foreign).run("SELECT to_regclass('users') IS NOT NULL").boolean(0, 0));
}

TEST_F(MoveToPostgres, ASourceThatIsNoDataFolderOfThisBuildIsRefused) {
  registerPerson("alice");
  api_.reset();
  const fs::path newer = dir_.path() / "newer";
  fs::copy(source(), newer, fs::copy_options::recursive);
  sqlite::Connection(newer / "murvel.db", false, false).exec("PRAGMA user_version = 99");
  const fs::path empty = dir_.path() / "empty";
  fs::create_directories(empty);
  const fs::path notDatabase = dir_.path() / "garbage";
  fs::create_directories(notDatabase);
  murvel::testing::writeFile(notDatabase / "murvel.db", "not a database at all");

  for (const fs::path& folder : {newer, empty, notDatabase, dir_.path() / "absent"}) {
    SCOPED_TRACE(folder.string());
    const std::string url = cluster_->newDatabase();
    EXPECT_THROW(moveToPostgres(folder, url), std::runtime_error);
    EXPECT_FALSE(pg::Connection(url).run("SELECT to_regclass('counter') IS NOT NULL").boolean(0, 0));
  }
}

TEST_F(MoveToPostgres, AnAttachmentWithoutItsFileStopsTheMoveWithNothingWritten) {
  const Person alice = registerPerson("alice"), bob = registerPerson("bob");
  befriend(alice, bob);
  const std::string id = attach(alice, createTask(alice, bob).id, "a.txt", "abc").id;
  api_.reset();
  fs::remove(source() / "attachments" / id);
  const std::string url = cluster_->newDatabase();
  try {
    moveToPostgres(source(), url);
    ADD_FAILURE() << "moved without the file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(id), std::string::npos) << e.what();
  }
  pg::Connection db(url);
  EXPECT_EQ(db.run("SELECT count(*) FROM users").integer(0, 0), 0);
  EXPECT_EQ(db.run("SELECT count(*) FROM pg_largeobject_metadata").integer(0, 0), 0);
}

}  // namespace
}  // namespace murvel::server::testing
