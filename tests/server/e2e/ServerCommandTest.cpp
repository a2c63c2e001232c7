// The command line of murvel_server: the operations options and their environment variables,
// and the values refused before anything starts.
#include "server/cli/ServerCommand.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace murvel::server {
namespace {

using Env = std::map<std::string, std::string>;

TEST(ServerCommand, OperationsOptionsAndTheirVariables) {
  // No arguments and no environment, so this holds the plain defaults; the later checks on `plain`
  // compare them with the values given explicitly.
  const auto plain = parseServerCommand({}, {});
  EXPECT_TRUE(plain.server.trustedProxies.empty()) << "nobody's X-Forwarded-For is believed by default";
  EXPECT_EQ(plain.housekeeping.sessionDays, 90);

  // The proxy option may be repeated, and one value may list several addresses with spaces after
  // the commas. The environment names another proxy on purpose: it must not turn up in the result.
  const auto given = parseServerCommand({"--trusted-proxy", "10.0.0.1", "--trusted-proxy", "10.0.0.2, ::1",
                                         "--header-timeout", "5", "--body-timeout", "6", "--idle-timeout", "7",
                                         "--session-days", "30", "--streams-per-user", "5", "--handshake-timeout", "3",
                                         "--connections-per-address", "8"},
                                        {{"MURVEL_SERVER_TRUSTED_PROXY", "10.9.9.9"}});
  EXPECT_EQ(given.server.trustedProxies, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "::1"}));
  EXPECT_EQ(given.server.headerTimeout, std::chrono::seconds(5));
  EXPECT_EQ(given.server.bodyTimeout, std::chrono::seconds(6));
  EXPECT_EQ(given.server.idleTimeout, std::chrono::seconds(7));
  EXPECT_EQ(given.housekeeping.sessionDays, 30);
  EXPECT_EQ(given.server.streamsPerUser, 5u);
  EXPECT_EQ(plain.server.streamsPerUser, 20u);
  EXPECT_EQ(given.server.handshakeTimeout, std::chrono::seconds(3));
  EXPECT_EQ(given.server.connectionsPerAddress, 8u);
  EXPECT_EQ(plain.server.handshakeTimeout, std::chrono::seconds(10));
  EXPECT_EQ(plain.server.connectionsPerAddress, 64u);
  const auto slowUploads = parseServerCommand({"--body-timeout", "3600"}, {});
  // The grace period of the file sweep follows the body timeout: 3600 seconds for a body demand a
  // grace of at least 7200.
  EXPECT_GE(slowUploads.housekeeping.fileGrace, 2 * std::chrono::seconds(3600))
      << "the orphan sweep never takes the temporary of an upload that may still be sending";

  // The numeric values run from 11 to 17 without a repeat, so a variable stored in the wrong field
  // shows up as a mismatch.
  const auto fromEnv = parseServerCommand({}, Env{{"MURVEL_SERVER_TRUSTED_PROXY", "10.9.9.9,10.9.9.8"},
                                                  {"MURVEL_SERVER_HEADER_TIMEOUT", "11"},
                                                  {"MURVEL_SERVER_BODY_TIMEOUT", "12"},
                                                  {"MURVEL_SERVER_IDLE_TIMEOUT", "13"},
                                                  {"MURVEL_SERVER_SESSION_DAYS", "14"},
                                                  {"MURVEL_SERVER_STREAMS_PER_USER", "15"},
                                                  {"MURVEL_SERVER_HANDSHAKE_TIMEOUT", "16"},
                                                  {"MURVEL_SERVER_CONNECTIONS_PER_ADDRESS", "17"}});
  EXPECT_EQ(fromEnv.server.trustedProxies, (std::vector<std::string>{"10.9.9.9", "10.9.9.8"}));
  EXPECT_EQ(fromEnv.server.headerTimeout, std::chrono::seconds(11));
  EXPECT_EQ(fromEnv.server.bodyTimeout, std::chrono::seconds(12));
  EXPECT_EQ(fromEnv.server.idleTimeout, std::chrono::seconds(13));
  EXPECT_EQ(fromEnv.housekeeping.sessionDays, 14);
  EXPECT_EQ(fromEnv.server.streamsPerUser, 15u);
  EXPECT_EQ(fromEnv.server.handshakeTimeout, std::chrono::seconds(16));
  EXPECT_EQ(fromEnv.server.connectionsPerAddress, 17u);

  // The command word comes first and its operand, the user name, directly after it; options
  // follow.
  const auto remove = parseServerCommand({"delete-user", "anna", "--data", "/srv/m"}, {});
  EXPECT_EQ(remove.kind, CommandKind::deleteUser);
  EXPECT_EQ(remove.username, "anna");
  EXPECT_EQ(remove.dataDir, "/srv/m");

  // The source is a data directory and the target a database address, which must come through the
  // parser unchanged.
  const auto move = parseServerCommand({"migrate", "--from-data", "/srv/m", "--to", "postgresql://m@db/m"}, {});
  EXPECT_EQ(move.kind, CommandKind::migrate);
  EXPECT_EQ(move.migrateFrom, "/srv/m");
  EXPECT_EQ(move.migrateTo, "postgresql://m@db/m");
}

TEST(ServerCommand, BadValuesAreRefused) {
  // The first seven cases give an option a bad value: a host name where an address is needed, a
  // zero, or a word for a number. The rest misuse a command: an operand or a required option is
  // missing, an option belongs to another command, or the migration target is a path instead of a
  // database address. In the second delete-user case "--data" must not be swallowed as the user
  // name.
  const std::vector<std::vector<std::string>> cases = {
      {"--trusted-proxy", "proxy.example.org"},
      {"--idle-timeout", "0"},
      {"--body-timeout", "soon"},
      {"--session-days", "0"},
      {"--streams-per-user", "0"},
      {"--handshake-timeout", "0"},
      {"--connections-per-address", "0"},
      {"delete-user"},
      {"delete-user", "--data", "/srv/m"},
      {"backup", "--data", "/srv/m"},
      {"invite", "--trusted-proxy", "10.0.0.1"},
      {"migrate", "--to", "postgresql://m@db/m"},
      {"migrate", "--from-data", "/srv/m"},
      {"migrate", "--from-data", "/srv/m", "--to", "/srv/copy"},
      {"migrate", "--from-data", "/srv/m", "--to", "postgresql://m@db/m", "--listen", ":1"},
  };
  // args[0] labels a failure, so a case must have at least one word. The label is just that first
  // word and is the same for the four migrate cases.
  for (const auto& args : cases) EXPECT_THROW(parseServerCommand(args, {}), std::invalid_argument) << args[0];
  // Values from the environment are held to limits too, and a bad one is reported with the same
  // exception type as a bad argument.
  EXPECT_THROW(parseServerCommand({}, {{"MURVEL_SERVER_SESSION_DAYS", "-1"}}), std::invalid_argument);
}

}  // namespace
}  // namespace murvel::server
