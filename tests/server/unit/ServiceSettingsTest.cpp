// The service's settings file as the admin commands read it beside the service.
#include "server/cli/ServerCommand.h"
#include "server/cli/ServiceSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

namespace murvel::server {
namespace {

using Env = std::map<std::string, std::string>;
using murvel::testing::TempDir;

ServiceFiles serviceIn(const TempDir& dir, const std::string& settings) {
  murvel::testing::writeFile(dir / "murvel-server", settings);
  return {"murvel-server", dir.path() / "murvel-server", "/var/lib/murvel-server"};
}

TEST(ServiceSettings, ReadsTheAssignmentsTheUnitReads) {
  const TempDir dir;
  struct Case {
    std::string file;
    Env expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      // The shipped file: every line a comment.
      {"# Settings\n#MURVEL_SERVER_LISTEN=127.0.0.1:8480\n\n", {}},
      {"MURVEL_SERVER_PUBLIC_URL=https://tasks.example.org\n", {{"MURVEL_SERVER_PUBLIC_URL", "https://tasks.example.org"}}},
      {"  MURVEL_SERVER_PUBLIC_URL = \"https://a.example\"  \r\n; comment\nMURVEL_SERVER_LISTEN='[::1]:1'",
       {{"MURVEL_SERVER_PUBLIC_URL", "https://a.example"}, {"MURVEL_SERVER_LISTEN", "[::1]:1"}}},
      // The last assignment wins, as in the unit; others' variables and lines without "=" are not taken.
      {"MURVEL_SERVER_DATABASE=a\nMURVEL_SERVER_DATABASE=postgresql://m@db/m\nPATH=/tmp\nnonsense\n",
       {{"MURVEL_SERVER_DATABASE", "postgresql://m@db/m"}}},
      {"MURVEL_SERVER_PUBLIC_URL=\"unbalanced\n", {{"MURVEL_SERVER_PUBLIC_URL", "\"unbalanced"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(readServiceSettings(serviceIn(dir, c.file).settings), c.expected) << c.file;

  EXPECT_TRUE(readServiceSettings(dir.path() / "absent").empty()) << "no settings file: the built-in defaults";
  EXPECT_THROW(readServiceSettings(dir.path()), std::runtime_error) << "a file that cannot be read is not taken for empty";
}

TEST(ServiceSettings, InviteBesideTheServiceTakesItsAddressDatabaseAndData) {
  const TempDir dir;
  const auto service = serviceIn(dir,
                                 "MURVEL_SERVER_PUBLIC_URL=https://tasks.example.org\n"
                                 "MURVEL_SERVER_DATABASE=postgresql://murvel@db/murvel\n"
                                 "MURVEL_SERVER_DATA=/elsewhere\n");
  // sudo -u murvel-server leaves HOME at the user's home, where the data is not.
  const Env env{{"HOME", "/var/lib/murvel-server"}};

  const auto invite = parseServerCommand({"invite"}, withServiceSettings(env, service));
  EXPECT_EQ(invite.publicUrl, "https://tasks.example.org");
  EXPECT_EQ(invite.database, "postgresql://murvel@db/murvel");
  EXPECT_EQ(invite.dataDir, "/var/lib/murvel-server") << "the unit's --data, not the file's MURVEL_SERVER_DATA";

  // What the admin gives wins over the file: the environment, then the command line.
  const auto given = parseServerCommand(
      {"invite", "--public-url", "https://cli.example", "--data", "/srv/m"},
      withServiceSettings({{"MURVEL_SERVER_DATABASE", "postgresql://other@db/o"}, {"MURVEL_SERVER_DATA", "/srv/env"}},
                          service));
  EXPECT_EQ(given.publicUrl, "https://cli.example");
  EXPECT_EQ(given.database, "postgresql://other@db/o");
  EXPECT_EQ(given.dataDir, "/srv/m");
  EXPECT_EQ(withServiceSettings({{"MURVEL_SERVER_DATA", "/srv/env"}}, service).at("MURVEL_SERVER_DATA"), "/srv/env");
}

TEST(ServiceSettings, RunsAsUserNamesTheEffectiveUser) {
  EXPECT_FALSE(runsAsUser("murvel-no-such-user"));
  EXPECT_EQ(runsAsUser("root"), geteuid() == 0);
}

}  // namespace
}  // namespace murvel::server
