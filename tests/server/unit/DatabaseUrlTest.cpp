// The database address as the operator sees it in logs and errors: never with its password.
#include "server/cli/ServerCommand.h"
#include "server/store/OpenStore.h"

#include <gtest/gtest.h>

namespace murvel::server {
namespace {

TEST(DatabaseUrl, PasswordsAreMaskedWhereverLibpqCouldReadThem) {
  struct Case {
    std::string_view url, shown;
  };
  const Case cases[] = {
      // url                                                       shown
      {"postgresql://anna:s3cret@db.example:5432/murvel",          "postgresql://anna:***@db.example:5432/murvel"},
      {"postgres://anna@db/murvel",                                "postgres://anna@db/murvel"},
      {"postgresql://db/murvel",                                   "postgresql://db/murvel"},
      {"postgresql://anna:@db/murvel",                             "postgresql://anna:***@db/murvel"},
      {"postgresql://anna:p@ss:w@rd@db/murvel",                    "postgresql://anna:***@db/murvel"},
      {"postgresql://anna:pa?ss@db/murvel",                        "postgresql://anna:***@db/murvel"},
      {"postgresql:///murvel?host=/run/pg&password=s3cret&user=a", "postgresql:///murvel?host=/run/pg&password=***&user=a"},
      {"postgresql://db/murvel?pass%77ord=s3cret",                 "postgresql://db/murvel?pass%77ord=***"},
      {"postgresql://db/m?password=s3cret&user=a@b",               "postgresql://***@b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(maskedDatabaseUrl(c.url), c.shown);
  }
}

TEST(DatabaseUrl, AFailedConnectionNamesTheDatabaseWithoutThePassword) {
  for (const std::string url : {"postgresql://anna:s3cret@/murvel?host=/nonexistent/murvel-test",
                                "postgresql://anna:s3cret@/murvel?host=/nonexistent&bogus%zz=1"}) {
    SCOPED_TRACE(url);
    try {
      openServiceStore(url, "unused.db", 1);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
  }
}

TEST(DatabaseUrl, TheCommandLineTakesADatabaseForServingAndInvitingOnly) {
  const std::map<std::string, std::string> env{{"HOME", "/home/anna"},
                                               {"MURVEL_SERVER_DATABASE", "postgresql://from-env/murvel"}};
  EXPECT_EQ(parseServerCommand({}, env).database, "postgresql://from-env/murvel");
  EXPECT_EQ(parseServerCommand({"--database", "postgres://db/m"}, env).database, "postgres://db/m");
  EXPECT_EQ(parseServerCommand({"invite", "--database", "postgres://db/m"}, {}).database, "postgres://db/m");
  EXPECT_EQ(parseServerCommand({}, {{"HOME", "/home/anna"}}).database, "");

  // Refusals never repeat the address: it may hold a password.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--database", "mysql://anna:s3cret@db/m"},
           {"backup", "--to", "copy.db", "--database", "postgresql://anna:s3cret@db/m"}}) {
    try {
      parseServerCommand(args, {});
      ADD_FAILURE() << args[1];
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace murvel::server
