// Hostile and broken input through the real server: each line gets its proper answer (or none)
// and the server keeps serving the next line.
#include "core/model/TaskFileCodec.h"
#include "core/remote/Account.h"
#include "core/text/JsonLenient.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "support/FakeService.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace murvel::testing {
namespace {

// Talks to the tool server over its standard input and output with malformed JSON, one enormous
// line and tool arguments of unsuitable types. send() follows each line with a ping, so the
// replies end at a known mark and a server that crashed or went silent becomes a test failure. One
// process serves a whole test, so every further line also shows that the previous one did no
// lasting harm. Replies to the ping and to broken lines are compared as exact text, including
// member order.
const std::string kParseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
// The id "next" is used by no line under test, so the pong cannot be confused with a reply being
// examined.
const std::string kPing = R"({"jsonrpc":"2.0","id":"next","method":"ping"})";
const std::string kPong = R"({"jsonrpc":"2.0","id":"next","result":{}})";

class BadInputTest : public ::testing::Test {
 protected:
  // Sends one line followed by a ping; gives every reply line up to and including the pong.
  std::vector<std::string> send(const std::string& line) {
    // The newline ends the tested line whatever it contains, so even an unclosed string cannot
    // swallow the ping.
    server_.write(line + "\n" + kPing + "\n");
    std::vector<std::string> replies;
    // The 60 seconds apply to each reply line, not to the whole exchange. An empty optional ends
    // the loop and leads to the failure below, with the replies gathered so far returned.
    while (auto reply = server_.readLine(std::chrono::seconds(60))) {
      if (*reply == kPong) return replies;
      replies.push_back(*reply);
    }
    ADD_FAILURE() << "the server stopped answering";
    return replies;
  }

  // The order of the members matters: the process takes its environment from the folder and the
  // service, so both must exist first. Destruction runs in reverse, so the process goes before
  // them.
  TempDir dir_;
  FakeService service_;  // answers the shared tools' requests with 404
  Process server_{{MURVEL_MCP_BINARY}, {{"MURVEL_DATA_DIR", dir_.path().string()}, {"MURVEL_SERVER", service_.url()}}};
};

TEST_F(BadInputTest, EachLineGetsItsAnswerAndTheServerGoesOn) {
  // Text that is not JSON gets the parse error with a null id. Bad bytes inside a string are
  // replaced instead: ED A0 80 comes back as three U+FFFD. Integers are echoed exactly up to
  // 2^64-1; 2^64 no longer fits 64 bits and returns as the double 1.8446744073709552E19, while
  // 1e400 exceeds a double and is rejected.
  struct Case {
    std::string name;
    // Cases with a raw NUL pass an explicit length, because building the string from a plain
    // pointer would stop at the first NUL.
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
         // The result is well-formed JSON of 600,001 bytes (100,000 times five, the 1, and 100,000
         // braces), so the parse error comes from the depth alone.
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
  // 104,857,600 characters, used twice: once in a properly closed request that must be answered as
  // usual, once with the string left open, which must give a parse error.
  const std::string pad(100 * 1024 * 1024, 'y');
  EXPECT_EQ(send(R"({"id":7,"method":"ping","pad":")" + pad + "\"}"),
            std::vector<std::string>{R"({"jsonrpc":"2.0","id":7,"result":{}})"});
  EXPECT_EQ(send(R"({"id":8,"method":"ping","pad":")" + pad), std::vector<std::string>{kParseError});
}

TEST_F(BadInputTest, ArgumentsOfEveryWrongTypeForEveryTool) {
  // Signed in, so that the shared tools go as far as the (unhelpful) service.
  Account{service_.url(), "tok", RemoteUser{1, "anna", "Анна", "F1"}}.save(dir_.path());
  // The tools are taken from the server's own list, so a newly added tool is covered without
  // touching this test.
  const std::vector<std::string> list = send(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})");
  ASSERT_EQ(list.size(), 1U);
  // Copied into an array of its own, since the parsed document is a temporary that ends with this
  // statement.
  const json::array tools = json::parse(list[0]).at("result").at("tools").as_array();
  // These are pieces of JSON text, not parsed values. The two long numbers lie one below the
  // smallest signed and one above the largest unsigned 64-bit integer.
  const std::string values[] = {"null", "true", "false", "0", "-1", "1.5", "-9223372036854775809",
                                "18446744073709551616", R"("")", R"(" ")", R"("\u0000")",
                                "\"" + std::string(10000, 'x') + "\"", "[]", R"([1,"a"])", "{}", R"({"a":{}})"};
  int calls = 0;
  for (const json::value& tool : tools) {
    const std::string name(tool.at("name").as_string());
    const json::object* properties = json::optObject(tool.at("inputSchema").as_object(), "properties");
    std::vector<std::string> argumentSets;
    for (const std::string& value : values) {
      argumentSets.push_back(value);  // the arguments themselves of a wrong type (or an object)
      std::string all;
      // For one value this adds an object per property with just that property set, and afterwards
      // one with all of them set. With the bare value that makes n + 2 sets, so a tool with 3
      // properties gets 16 * 5 = 80 calls. A tool without properties falls back to an empty
      // object.
      for (const auto& property : properties != nullptr ? *properties : json::object()) {
        const std::string member = json::compact(json::value(property.key())) + ":" + value;
        argumentSets.push_back("{" + member + "}");
        all += (all.empty() ? "" : ",") + member;
      }
      argumentSets.push_back("{" + all + "}");
    }
    for (const std::string& arguments : argumentSets) {
      // The request is joined as text, so the out-of-range numbers reach the server spelled as
      // above and are not altered by a JSON library on this side.
      const std::string line = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":)" +
                               json::compact(json::value(name)) + R"(,"arguments":)" + arguments + "}}";
      // Cut to 300 bytes because one of the values alone is 10,000 characters long.
      SCOPED_TRACE(line.substr(0, 300));
      const std::vector<std::string> replies = send(line);
      ASSERT_EQ(replies.size(), 1U);
      // Always a tool result: a text, marked as an error or not; never a protocol error.
      const json::object reply = json::parse(replies[0]).as_object();
      EXPECT_EQ(reply.at("id"), 7);
      const json::object* result = json::optObject(reply, "result");
      ASSERT_NE(result, nullptr) << replies[0];
      const json::array* content = json::optArray(*result, "content");
      ASSERT_TRUE(content != nullptr && content->size() == 1 && content->front().at("text").is_string()) << replies[0];
      // A missing isError is accepted as success; when the member is present it must be true.
      if (const json::value* isError = result->if_contains("isError")) {
        EXPECT_EQ(*isError, true);
      }
      ++calls;
    }
  }
  // Whatever the calls did, the task file reads.
  if (std::filesystem::exists(dir_ / "tasks.json")) {
    // Some of the argument sets may be acceptable and change tasks, so the file is decoded at the
    // end; a decoding exception fails the test. If nothing was written there is no file to check.
    EXPECT_NO_THROW(decodeTaskFile(readFile(dir_ / "tasks.json")));
  }
  std::printf("%d calls of %zu tools with arguments of wrong types, each answered with a tool result\n", calls,
              tools.size());
}

}  // namespace
}  // namespace murvel::testing
