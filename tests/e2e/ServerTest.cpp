// The real murvel_mcp process: start-up, the line loop over pipes, exit.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <system_error>

namespace murvel::testing {
namespace {

// The fixture owns a temporary directory that outlives the server a test starts in its body,
// because fixture members are destroyed after the body's locals. Nothing starts by itself, so a
// test can prepare the directory first.
class ServerTest : public ::testing::Test {
 protected:
  Process start() { return Process({MURVEL_MCP_BINARY}, {{"MURVEL_DATA_DIR", dir.path().string()}, {"TZ", "UTC"}}); }
  TempDir dir;
};

TEST_F(ServerTest, AnswersInOrderAndExitsZeroAtEndOfInput) {
  Process server = start();
  // The line ends in CRLF, so the server has to accept a carriage return before the newline.
  server.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-25\"}}\r\n");
  const auto init = server.readLine();
  ASSERT_TRUE(init);
  const auto reply = boost::json::parse(*init);
  EXPECT_EQ(reply.at("result").at("protocolVersion"), "2025-11-25");
  EXPECT_EQ(init->find("\\u"), std::string::npos) << "non-ASCII must be raw UTF-8";

  // Neither the blank line nor the notification may be answered: the next line read is already the
  // reply to ping "a". The batch comes back as one line per request, not as one array.
  server.writeLine("   ");
  server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  server.writeLine(R"([{"jsonrpc":"2.0","id":"a","method":"ping"},{"jsonrpc":"2.0","id":"b","method":"ping"}])");
  EXPECT_EQ(server.readLine(), R"({"jsonrpc":"2.0","id":"a","result":{}})");
  EXPECT_EQ(server.readLine(), R"({"jsonrpc":"2.0","id":"b","result":{}})");
  // Valid JSON that is not a request still gets the parse error, with a null id since there is
  // none to repeat.
  server.writeLine("42");
  EXPECT_EQ(server.readLine(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  // The last line has no terminator and is still answered.
  server.write(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  server.closeStdin();
  // Reading to the end of the output also proves that nothing follows the last reply.
  EXPECT_EQ(server.readAllStdout(), "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}\n");
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.readAllStderr(), "[murvel-mcp] started, data: " + (dir.path() / "tasks.json").string() + "\n");
}

TEST_F(ServerTest, StartupLogsBeforeReadingAndCreatesTheDataDirectory) {
  const std::filesystem::path nested = dir.path() / "a" / "b";
  Process server({MURVEL_MCP_BINARY}, {{"MURVEL_DATA_DIR", nested.string()}});
  // Input ends before a single byte is sent, so the log line and both missing directory levels
  // have to come from start-up alone.
  server.closeStdin();
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.readAllStderr(), "[murvel-mcp] started, data: " + (nested / "tasks.json").string() + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ(server.readAllStdout(), "");
}

TEST_F(ServerTest, HugeLineIsHandled) {
  // With 8 MiB of padding the request cannot fit in one pipe buffer. The short request after it
  // shows that the loop finds the next line again.
  const std::string big(8 * 1024 * 1024, 'x');
  const RunResult r = run({MURVEL_MCP_BINARY},
                          R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + big + "\"}\n{\"id\":2,\"method\":\"ping\"}\n",
                          {{"MURVEL_DATA_DIR", dir.path().string()}});
  EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(ServerTest, ClosedStdoutEndsTheServerQuietly) {
  Process server = start();
  // The child still has its stdout; simulate a host that went away by closing our end.
  server.writeLine(R"({"id":1,"method":"ping"})");
  // Waiting for the first reply makes sure the server is already in its loop when the pipe is
  // closed.
  ASSERT_TRUE(server.readLine());
  server.closeStdoutForTest();
  // The server may already be gone when the second line arrives; a broken pipe here is fine.
  try {
    server.writeLine(R"({"id":2,"method":"ping"})");
    server.writeLine(R"({"id":3,"method":"ping"})");
  } catch (const std::system_error&) {
  }
  // Losing the reader of its output has to count as an orderly end, with status 0.
  EXPECT_EQ(server.wait(), 0);
}

}  // namespace
}  // namespace murvel::testing
