// Attachment files: stored under a random id whatever name they came with, listed on the task
// for both parties, readable by them, and gone with the task.
#include "ServiceFixture.h"

#include "core/store/Files.h"
#include "core/text/JsonParse.h"
#include "server/store/Pg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

namespace murvel::server::testing {
namespace {

class Attachments : public FriendsWithTask {
 protected:
  std::string read(const Download& d) {
    std::string out(static_cast<std::size_t>(d.size()), '\0');
    EXPECT_EQ(::pread(d.fd(), out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
  }
};

TEST_F(Attachments, NamesAreDataNeverPaths) {
  struct Case {
    std::string sent, kept;
  };
  const Case cases[] = {
      {"отчёт 1.txt", "отчёт 1.txt"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\a\\b.doc", "b.doc"},
      {"a\nb\x01.txt", "ab.txt"},
      {"\xff\xfe.txt", "\uFFFD\uFFFD.txt"},  // bytes that are not UTF-8, as every reply shows them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    const RemoteAttachment a = attach(bob, task, c.sent, "data");
    EXPECT_EQ(a.name, c.kept);
    EXPECT_EQ(a.size, 4);
    EXPECT_TRUE(storedContents().contains(a.id));
  }
  const auto bobId = *api_->authenticate(bob.token);
  for (const std::string& bad : std::vector<std::string>{"", "..", "a/", "/", std::string(300, 'x')}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(api_->checkUpload(bobId, task, bad).status, 400u);
  }
  // No temporaries left behind: only stored contents.
  EXPECT_EQ(storedContents().size(), std::size(cases));
  for (const auto& e : std::filesystem::directory_iterator(uploadFolder())) {
    EXPECT_EQ(e.path().filename().string().size(), 32u) << e.path();
  }
}

TEST_F(Attachments, BothPartiesSeeAndReadTheFile) {
  const RemoteAttachment a = attach(alice, task, "plan.pdf", "%PDF-1.4 план");
  const RemoteTask atBob = sync(bob).tasks.at(0);
  ASSERT_EQ(atBob.attachments.size(), 1u);
  EXPECT_EQ(atBob.attachments[0], a);
  EXPECT_EQ(a.uploader, std::optional<RemoteUser>(alice.user));
  const auto full = fromJson<RemoteTask>(ok("GET", "/tasks/" + task, bob.token));
  EXPECT_EQ(full.history->back().kind, "файл");
  EXPECT_EQ(full.history->back().text, std::optional<std::string>("plan.pdf"));

  for (const Person* p : {&alice, &bob}) {
    auto opened = api_->openDownload(*api_->authenticate(p->token), a.id);
    ASSERT_TRUE(std::holds_alternative<Download>(opened));
    const Download& d = std::get<Download>(opened);
    EXPECT_EQ(d.name(), "plan.pdf");
    EXPECT_EQ(d.mime(), "text/plain");
    EXPECT_EQ(read(d), "%PDF-1.4 план");
  }
}

// Contents go in and come out in pieces: one empty, one that ends inside a piece, one of several.
TEST_F(Attachments, EveryByteComesBackWhateverTheSize) {
  const auto bytes = [](std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += static_cast<char>(i * 131 % 256);
    return out;
  };
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{3 * 256 * 1024 + 5}}) {
    SCOPED_TRACE(size);
    const std::string content = bytes(size);
    const RemoteAttachment a = attach(alice, task, "f.bin", content);
    EXPECT_EQ(a.size, static_cast<std::int64_t>(size));
    auto opened = api_->openDownload(*api_->authenticate(bob.token), a.id);
    ASSERT_TRUE(std::holds_alternative<Download>(opened));
    EXPECT_EQ(std::get<Download>(opened).size(), static_cast<std::int64_t>(size));
    EXPECT_EQ(read(std::get<Download>(opened)), content);
  }
  // A download leaves nothing behind in the folder it was copied through.
  for (const auto& e : std::filesystem::directory_iterator(uploadFolder())) {
    EXPECT_EQ(e.path().filename().string().size(), 32u) << e.path();
  }
}

// A PostgreSQL deployment from before the contents moved into the database kept its files in
// the data folder: those rows have no large object, and their files are still served and removed.
TEST_F(Attachments, OnPostgresAFileKeptBesideTheDatabaseIsStillServed) {
  if (!onPostgres()) GTEST_SKIP() << "large objects are PostgreSQL's";
  const RemoteAttachment a = attach(alice, task, "old.txt", "in the database");
  {
    pg::Connection db(database_);
    db.run("SELECT lo_unlink(content) FROM attachments WHERE id = $1", pg::Params().add(a.id));
    db.run("UPDATE attachments SET content = NULL WHERE id = $1", pg::Params().add(a.id));
  }
  const auto earlier = dir_.path() / "data" / "attachments" / a.id;
  std::filesystem::create_directories(earlier.parent_path());
  murvel::testing::writeFile(earlier, "from the folder");
  auto opened = api_->openDownload(*api_->authenticate(bob.token), a.id);
  ASSERT_TRUE(std::holds_alternative<Download>(opened));
  EXPECT_EQ(read(std::get<Download>(opened)), "from the folder");
  ok("DELETE", "/tasks/" + task, alice.token);
  EXPECT_FALSE(std::filesystem::exists(earlier));
}

// On PostgreSQL a file's large object is written before the write transaction that links it:
// however large the file, no other writer waits for it meanwhile. And when the link then fails
// (the task went while the file was on its way), the object goes again rather than stay behind.
TEST_F(Attachments, OnPostgresALargeObjectIsWrittenOutsideTheWritersQueue) {
  if (!onPostgres()) GTEST_SKIP() << "large objects are PostgreSQL's";
  const auto user = *api_->authenticate(bob.token);
  // The upload reads its temporary from a pipe that this test feeds, and so stays in the middle
  // of writing the object for as long as the test wants.
  const auto temp = api_->newUploadTemp();
  std::filesystem::remove(temp);
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
  const std::string piece(1 << 20, 'x');
  ApiReply stored;
  std::thread upload([&] { stored = api_->commitUpload(user, task, "big.bin", "", temp, 3 * std::ssize(piece)); });
  {
    // Opened once the upload has opened its end (bounded, in case the upload fails before).
    UniqueFd pipe;
    for (int i = 0; i < 2000 && !pipe; ++i) {
      pipe = UniqueFd(::open(temp.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      if (!pipe) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(pipe) << "the upload never read its file";
    if (pipe) {
      ::fcntl(pipe.get(), F_SETFL, 0);
      writeAll(pipe.get(), piece, "write pipe");
      // Every write transaction locks the counter row first, and nobody holds it now.
      pg::Connection other(database_);
      other.exec("BEGIN");
      bool queueFree = true;
      try {
        other.run("SELECT seq FROM counter WHERE id = 1 FOR UPDATE NOWAIT");
      } catch (const pg::Error& e) {
        queueFree = false;
        ADD_FAILURE() << "the writers' queue is held while the object is written: " << e.what();
      }
      other.exec("ROLLBACK");
      if (queueFree) {
        EXPECT_EQ(call("DELETE", "/tasks/" + task, alice.token).status, 200u);
      }
      writeAll(pipe.get(), piece, "write pipe");
      writeAll(pipe.get(), piece, "write pipe");
    }
  }
  upload.join();
  EXPECT_EQ(stored.status, 409u) << stored.body;
  EXPECT_TRUE(storedContents().empty());
}

TEST_F(Attachments, UnusableContentTypesFallBackToTheNames) {
  const auto user = *api_->authenticate(alice.token);
  for (const std::string& mime : std::vector<std::string>{"", "text/html\r\nX-Evil: 1"}) {
    const auto temp = api_->newUploadTemp();
    const ApiReply r = api_->commitUpload(user, task, "photo.PNG", mime, temp, 0);
    ASSERT_EQ(r.status, 201u) << r.body;
    EXPECT_EQ(fromJson<RemoteAttachment>(json::parse(r.body)).mime, "image/png");
  }
}

TEST_F(Attachments, DeletingTheTaskRemovesItsFiles) {
  const RemoteAttachment a = attach(alice, task, "a.txt", "aaa");
  ok("DELETE", "/tasks/" + task, alice.token);
  EXPECT_TRUE(storedContents().empty());
  EXPECT_TRUE(sync(bob).tasks.at(0).attachments.empty());
  EXPECT_TRUE(std::holds_alternative<ApiReply>(api_->openDownload(*api_->authenticate(bob.token), a.id)));
  EXPECT_EQ(api_->checkUpload(*api_->authenticate(bob.token), task, "b.txt").status, 409u);
}

TEST_F(Attachments, OnlyTheFoldersOwnTemporariesAreCommitted) {
  const auto outside = dir_.path() / "precious.txt";
  murvel::testing::writeFile(outside, "keep me");
  EXPECT_EQ(api_->commitUpload(*api_->authenticate(alice.token), task, "x.txt", "", outside, 7).status, 500u);
  EXPECT_EQ(murvel::testing::readFile(outside), "keep me");
  EXPECT_TRUE(sync(alice).tasks.at(0).attachments.empty());
}

}  // namespace
}  // namespace murvel::server::testing
