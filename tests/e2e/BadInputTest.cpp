// Hostile and broken input through the real server: each line gets its proper answer (or none)
// and the server keeps serving the next line.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace murvel::testing {
namespace {

const std::string kParseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
const std::string kPing = R"({"jsonrpc":"2.0","id":"next","method":"ping"})";
const std::string kPong = R"({"jsonrpc":"2.0","id":"next","result":{}})";

class BadInputTest : public ::testing::Test {
 protected:
  // Sends one line followed by a ping; gives every reply line up to and including the pong.
  std::vector<std::string> send(const std::string& line) {
    server_.write(line + "\n" + kPing + "\n");
    std::vector<std::string> replies;
    while (auto reply = server_.readLine(std::chrono::seconds(60))) {
      if (*reply == kPong) return replies;
      replies.push_back(*reply);
    }
    ADD_FAILURE() << "the server stopped answering";
    return replies;
  }

  TempDir dir_;
  Process server_{{MURVEL_MCP_BINARY}, {{"MURVEL_DATA_DIR", dir_.path().string()}}};
};

TEST_F(BadInputTest, EachLineGetsItsAnswerAndTheServerGoesOn) {
  struct Case {
    std::string name;
    std::string line;
    std::vector<std::string> replies;
  } cases[] = {
      {"NUL byte outside a string", std::string("{\"id\":1,\0\"method\":\"ping\"}", 26), {kParseError}},
      {"NUL byte escaped in a string", R"({"id":"a\u0000b","method":"ping"})", {R"({"jsonrpc":"2.0","id":"a\u0000b","result":{}})"}},
      {"raw NUL byte inside a string", std::string("{\"id\":\"a\0b\",\"method\":\"ping\"}", 28), {kParseError}},
      {"invalid UTF-8 outside strings", "{\"id\":1,\"method\":\"ping\"}\xc0", {kParseError}},
      {"invalid UTF-8 inside a string", "{\"id\":\"\xed\xa0\x80\",\"method\":\"ping\"}",
       {"{\"jsonrpc\":\"2.0\",\"id\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"result\":{}}"}},
      {"lone surrogate escape", R"({"id":"\ud800","method":"ping"})", {kParseError}},
      {"id 1e400", R"({"id":1e400,"method":"ping"})", {kParseError}},
      {"id 2^64", R"({"id":18446744073709551616,"method":"ping"})",
       {R"({"jsonrpc":"2.0","id":1.8446744073709552E19,"result":{}})"}},
      {"id 2^64-1", R"({"id":18446744073709551615,"method":"ping"})",
       {R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"}},
      {"id true", R"({"id":true,"method":"ping"})", {R"({"jsonrpc":"2.0","id":true,"result":{}})"}},
      {"id false on a tool call", R"({"id":false,"method":"tools/call","params":{"name":""}})",
       {R"({"jsonrpc":"2.0","id":false,"result":{"content":[{"type":"text","text":"Неизвестный инструмент "}],"isError":true}})"}},
      {"params of the wrong type", R"({"id":2,"method":"tools/call","params":[1]})",
       {R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"Неизвестный инструмент "}],"isError":true}})"}},
      {"100,000 nested arrays", std::string(100000, '[') + std::string(100000, ']'), {kParseError}},
      {"100,000 nested objects", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{\"a\":";
         return s + "1" + std::string(100000, '}');
       }(),
       {kParseError}},
      {"trailing comma", R"({"id":1,"method":"ping",})", {kParseError}},
      {"comment", R"({"id":1,"method":"ping"} // hi)", {kParseError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.line), c.replies);
  }
}

TEST_F(BadInputTest, HundredMegabyteLine) {
  const std::string pad(100 * 1024 * 1024, 'y');
  EXPECT_EQ(send(R"({"id":7,"method":"ping","pad":")" + pad + "\"}"),
            std::vector<std::string>{R"({"jsonrpc":"2.0","id":7,"result":{}})"});
  EXPECT_EQ(send(R"({"id":8,"method":"ping","pad":")" + pad), std::vector<std::string>{kParseError});
}

}  // namespace
}  // namespace murvel::testing
