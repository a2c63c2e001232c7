// murvel_server and its invite command on one PostgreSQL database given by --database: what
// one writes the other reads, and the password in the address shows nowhere.
#include "PgCluster.h"
#include "ServiceHarness.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

namespace murvel::testing {
namespace {

// The test cluster lets anyone in, so a made-up password tells whether it leaks.
const std::string secret = "hunter2-never-shown";

// A new database of the binary's cluster, its address with the made-up password.
std::string urlWithSecret() {
  // shared() is dereferenced without a check, so a test must first have skipped itself when there
  // is no cluster.
  std::string whyNot;
  std::string url = PgCluster::shared(whyNot)->newDatabase();
  // Puts user and password between the scheme and the rest of the address. This relies on
  // newDatabase() returning an address that starts with exactly this scheme and names no user of
  // its own.
  return url.replace(0, std::strlen("postgresql://"), "postgresql://murvel:" + secret + "@");
}

TEST(ServerOnPostgres, InviteAndServerShareTheDatabaseAndThePasswordShowsNowhere) {
  std::string whyNot;
  // Must come before urlWithSecret(), which does not expect a null cluster.
  if (PgCluster::shared(whyNot) == nullptr) GTEST_SKIP() << whyNot;
  const std::string url = urlWithSecret();
  TempDir dir;
  const std::string files = (dir / "files").string();

  // The invite runs first, on a database that no server has opened yet, so the command has to cope
  // with an empty one.
  const RunResult invite = run({MURVEL_SERVER_BINARY, "invite", "--data", files, "--database", url});
  ASSERT_EQ(invite.status, 0) << invite.err;
  std::string code = invite.out;
  while (!code.empty() && code.back() == '\n') code.pop_back();
  // The code is the last line of the output. The trailing newlines had to go first, or this would
  // yield an empty string. With a single line rfind gives npos, and npos + 1 is 0, so the whole
  // text is kept.
  code = code.substr(code.rfind('\n') + 1);

  ServerProcess server(dir / "files", false, {"--database", url});
  // The greeting still shows the address and the user, with stars in place of the password.
  EXPECT_NE(server.greeting().find("postgresql://murvel:***@/"), std::string::npos) << server.greeting();
  const HttpReply registered = call(server.port(), "POST", "/api/register",
                                    R"({"invite":")" + code +
                                        R"(","username":"anna","display_name":"Анна","password":"12345678","device":"d"})");
  EXPECT_EQ(registered.status, 201) << registered.body;
  EXPECT_EQ(server.stop(SIGTERM), 0);
  // Read after the server has stopped, so that lines written during shutdown are searched for the
  // password as well. The server was started with quiet off, or its stderr would have gone to
  // /dev/null.
  const std::string log = server.process().readAllStderr();

  // Backing up a database is refused as a usage error, status 2, with a pointer to pg_dump. The
  // failed connection below ends with status 1.
  const RunResult backup = run({MURVEL_SERVER_BINARY, "backup", "--database", url, "--to", (dir / "copy").string()});
  EXPECT_EQ(backup.status, 2);
  EXPECT_NE(backup.err.find("pg_dump"), std::string::npos) << backup.err;
  // A host that begins with a slash is a socket directory to libpq, so this connection fails
  // locally without any network. It exercises the error path, where an address is easily printed
  // whole.
  const RunResult unreachable = run({MURVEL_SERVER_BINARY, "invite", "--data", files, "--database",
                                     "postgresql://murvel:" + secret + "@/none?host=/nonexistent"});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_NE(unreachable.err.find("murvel:***@"), std::string::npos) << unreachable.err;

  for (const std::string& shown :
       {invite.out, invite.err, server.greeting(), log, backup.out, backup.err, unreachable.out, unreachable.err}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
  }
}

// An embedded deployment moved with `murvel_server migrate`: a server on the new database serves
// the same sync and the same file to the same token, takes and serves new files over HTTP, a
// second move into it is refused, and the password in the address shows nowhere.
TEST(ServerOnPostgres, AMovedDeploymentIsServedAsItWas) {
  std::string whyNot;
  if (PgCluster::shared(whyNot) == nullptr) GTEST_SKIP() << whyNot;
  const std::string url = urlWithSecret();
  TempDir dir;

  std::string binary;
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats, zero and newline
  // included. A transfer that treats the file as text would damage it.
  for (int i = 0; i < 700 * 1024; ++i) binary += static_cast<char>(i * 31 % 256);
  SharedPair pair;
  std::string fileId, before;
  {
    // The embedded server lives in this block alone and is stopped before the move; what later
    // steps compare against is declared outside.
    const std::string code = makeInviteCode(dir / "embedded");
    ServerProcess embedded(dir / "embedded");
    pair = makeSharedPair(overHttp(embedded), code);
    const HttpReply uploaded = call(embedded.port(), "POST", "/api/tasks/" + pair.taskId + "/attachments?name=a.bin",
                                    binary, pair.annaToken);
    ASSERT_EQ(uploaded.status, 201) << uploaded.body;
    fileId = std::string(uploaded.json().as_object().at("id").as_string());
    // Kept as raw text, so the comparison after the move also covers ids, sequence numbers and the
    // order of entries.
    before = call(embedded.port(), "GET", "/api/sync?after=0", "", pair.borisToken).body;
    EXPECT_EQ(embedded.stop(SIGTERM), 0);
  }
  const std::string& token = pair.borisToken;

  const RunResult moved = run({MURVEL_SERVER_BINARY, "migrate", "--from-data", (dir / "embedded").string(), "--to", url});
  ASSERT_EQ(moved.status, 0) << moved.err;
  // The counts match the setup: two users, anna and boris, and the one uploaded attachment.
  EXPECT_NE(moved.out.find("пользователей 2"), std::string::npos) << moved.out;
  EXPECT_NE(moved.out.find("вложений 1"), std::string::npos) << moved.out;
  // A fresh data directory that migrate was never told about, so the old file cannot have been
  // placed there for this server to find.
  ServerProcess server(dir / "instance", false, {"--database", url});
  EXPECT_EQ(call(server.port(), "GET", "/api/sync?after=0", "", token).body, before);
  const HttpReply old = call(server.port(), "GET", "/api/attachments/" + fileId, "", token);
  EXPECT_EQ(old.status, 200);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print 700 KiB of binary data on a
  // mismatch.
  EXPECT_TRUE(old.body == binary) << "the moved file differs: " << old.body.size() << " bytes";
  // Dropping the first byte makes content that differs from the moved file, so serving the old one
  // by mistake is noticed. Boris uploads it and anna reads it back.
  const HttpReply added = call(server.port(), "POST", "/api/tasks/" + pair.taskId + "/attachments?name=b.bin",
                               binary.substr(1), token);
  ASSERT_EQ(added.status, 201) << added.body;
  const HttpReply fresh = call(server.port(), "GET",
                               "/api/attachments/" + std::string(added.json().as_object().at("id").as_string()), "",
                               pair.annaToken);
  EXPECT_TRUE(fresh.body == binary.substr(1)) << "a new file differs: " << fresh.body.size() << " bytes";
  EXPECT_EQ(server.stop(SIGTERM), 0);

  // The same source again, but the target now holds data, so the move has to refuse rather than
  // merge.
  const RunResult again = run({MURVEL_SERVER_BINARY, "migrate", "--from-data", (dir / "embedded").string(), "--to", url});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("not empty"), std::string::npos) << again.err;
  const RunResult help = run({MURVEL_SERVER_BINARY, "migrate", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("migrate --from-data"), std::string::npos) << help.out;
  for (const std::string& shown : {moved.out, moved.err, again.out, again.err, server.greeting()}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace murvel::testing
