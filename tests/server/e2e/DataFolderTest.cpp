// The data folder under an operator's real conditions: a disk so nearly full that the database's
// log cannot be given its working length still lets the server start, invite and back up; a change
// the full disk cannot take is refused with 507 and leaves nothing behind, and once there is room
// the same change goes through. And one folder has one server: a second is refused at start, while
// the commands run once keep working beside the first.
#include "ServiceHarness.h"

#include "support/TempDir.h"
#include "support/TmpfsMount.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <set>

namespace murvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(DataFolder, ANearlyFullDiskServesAndAFullOneRefusesChangesUntilThereIsRoom) {
  TempDir dir;
  const auto data = dir / "service";
  fs::create_directory(data);
  std::string why;
  // Far less than the log's working length of some 4.5 MB.
  const auto disk = TmpfsMount::tryMount(data, 1536 * 1024, why);
  if (!disk) GTEST_SKIP() << why;
  const std::string code = makeInviteCode(data);
  ASSERT_FALSE(code.empty());
  ServerProcess server(data, true);
  const SharedPair pair = makeSharedPair(overHttp(server), code);
  const std::string attachments = "/api/tasks/" + pair.taskId + "/attachments?name=a.txt";
  const std::string file(10 * 1024, 'x');
  ASSERT_EQ(call(server.port(), "POST", attachments, file, pair.borisToken).status, 201);
  const auto backup = run({MURVEL_SERVER_BINARY, "backup", "--data", data.string(), "--to", (dir / "backup").string()});
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_TRUE(fs::exists(dir / "backup" / "murvel.db"));

  struct Change {
    std::string method, target, body, token;
  };
  const Change changes[] = {
      {"POST", "/api/tasks/" + pair.taskId + "/comments", R"({"comment":"готово"})", pair.borisToken},
      {"PATCH", "/api/tasks/" + pair.taskId, R"({"title":"Новое название"})", pair.annaToken},
      {"POST", attachments, file, pair.borisToken},
  };
  const auto picture = [&] {
    return call(server.port(), "GET", "/api/sync?after=0", "", pair.annaToken).body +
           call(server.port(), "GET", "/api/sync?after=0", "", pair.borisToken).body;
  };
  const std::string before = picture();
  const auto files = entries(data / "attachments");
  disk->fill();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.method + " " + c.target);
    const HttpReply r = call(server.port(), c.method, c.target, c.body, c.token);
    EXPECT_EQ(r.status, 507) << r.body;
    EXPECT_EQ(r.error(), "На сервере закончилось место, изменение не сохранено");
  }
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(entries(data / "attachments"), files) << "nothing half-written is left";

  disk->unfill();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.method + " " + c.target);
    const HttpReply r = call(server.port(), c.method, c.target, c.body, c.token);
    EXPECT_TRUE(r.status == 200 || r.status == 201) << r.status << " " << r.body;
  }
  EXPECT_NE(picture(), before);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(DataFolder, ASecondServerIsRefusedWhileCommandsWorkBesideTheFirst) {
  TempDir dir;
  const auto data = dir / "service";
  ServerProcess first(data, true);
  Process second({MURVEL_SERVER_BINARY, "--data", data.string(), "--listen", "127.0.0.1:0"},
                 {{"MURVEL_SERVER_LISTEN", ""}, {"MURVEL_SERVER_DATA", ""}, {"MURVEL_SERVER_DATABASE", ""}});
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 1);
  const std::string refusal = second.readAllStderr(std::chrono::seconds(5));
  EXPECT_THAT(refusal, HasSubstr(data.string()));
  EXPECT_THAT(refusal, HasSubstr("уже занята другим запущенным murvel_server"));

  EXPECT_FALSE(makeInviteCode(data).empty());
  EXPECT_EQ(run({MURVEL_SERVER_BINARY, "backup", "--data", data.string(), "--to", (dir / "backup").string()}).status, 0);
  EXPECT_EQ(call(first.port(), "GET", "/api/health").status, 200);
  // The claim ends with the server: the next one starts.
  EXPECT_EQ(first.stop(SIGTERM), 0);
  ServerProcess next(data, true);
  EXPECT_EQ(call(next.port(), "GET", "/api/health").status, 200);
}

}  // namespace
}  // namespace murvel::testing
