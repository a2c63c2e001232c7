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

TEST(ServerOnPostgres, InviteAndServerShareTheDatabaseAndThePasswordShowsNowhere) {
  std::string whyNot;
  PgCluster* cluster = PgCluster::shared(whyNot);
  if (cluster == nullptr) GTEST_SKIP() << whyNot;
  // The test cluster lets anyone in, so a made-up password tells whether it leaks.
  const std::string secret = "hunter2-never-shown";
  std::string url = cluster->newDatabase();
  url.replace(0, std::strlen("postgresql://"), "postgresql://murvel:" + secret + "@");
  TempDir dir;
  const std::string files = (dir / "files").string();

  const RunResult invite = run({MURVEL_SERVER_BINARY, "invite", "--data", files, "--database", url});
  ASSERT_EQ(invite.status, 0) << invite.err;
  std::string code = invite.out;
  while (!code.empty() && code.back() == '\n') code.pop_back();
  code = code.substr(code.rfind('\n') + 1);

  ServerProcess server(dir / "files", false, {"--database", url});
  EXPECT_NE(server.greeting().find("postgresql://murvel:***@/"), std::string::npos) << server.greeting();
  const HttpReply registered = call(server.port(), "POST", "/api/register",
                                    R"({"invite":")" + code +
                                        R"(","username":"anna","display_name":"Анна","password":"12345678","device":"d"})");
  EXPECT_EQ(registered.status, 201) << registered.body;
  EXPECT_EQ(server.stop(SIGTERM), 0);
  const std::string log = server.process().readAllStderr();

  const RunResult backup = run({MURVEL_SERVER_BINARY, "backup", "--database", url, "--to", (dir / "copy").string()});
  EXPECT_EQ(backup.status, 2);
  EXPECT_NE(backup.err.find("pg_dump"), std::string::npos) << backup.err;
  const RunResult unreachable = run({MURVEL_SERVER_BINARY, "invite", "--data", files, "--database",
                                     "postgresql://murvel:" + secret + "@/none?host=/nonexistent"});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_NE(unreachable.err.find("murvel:***@"), std::string::npos) << unreachable.err;

  for (const std::string& shown :
       {invite.out, invite.err, server.greeting(), log, backup.out, backup.err, unreachable.out, unreachable.err}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace murvel::testing
