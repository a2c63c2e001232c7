// handle(), reply shaping and the line rules, driven without a process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "mcp/Dispatch.h"
#include "mcp/LineLoop.h"
#include "tools/ToolError.h"

namespace murvel {
namespace {

// Tools whose behaviour the tests choose by name.
class FakeTools : public ToolProvider {
 public:
  // The stored exception is thrown again on each call while it is set, so one assignment makes
  // every later listing fail. The null check has to come first, because rethrowing an empty
  // exception_ptr is undefined. The order of the three names matters to MethodTable, which
  // compares the listing as an array.
  json::array tools() override {
    if (catalogueFailure) std::rethrow_exception(catalogueFailure);
    return {json::object{{"name", "local_a"}}, json::object{{"name", "local_b"}}, json::object{{"name", "shared_a"}}};
  }
  ToolReply call(const std::string& name, const json::object& args) override {
    // Recorded before any throw, so a test can tell a tool that was reached and failed from one
    // that was never run.
    calls.push_back(name);
    if (name == "tool_error") throw ToolError("Нужно поле title.");
    // what() joins the given text, a colon and the category's message for ENOSPC, which yields the
    // "cannot write tasks.json: No space left on device" that ToolCallsAreShaped expects.
    if (name == "system_error") throw std::system_error(ENOSPC, std::generic_category(), "cannot write tasks.json");
    // Returns the arguments as the tool received them, which shows what the dispatcher made of
    // them on the way.
    if (name == "echo") return json::compact(args);
    return "ok " + name;
  }
  std::vector<std::string> calls;
  // Thrown by the catalogue, as building the real tools on the first tools/list may throw: outside
  // any tool call, so nothing but the line loop stands between it and the process.
  std::exception_ptr catalogueFailure;
};

json::object parseObject(std::string_view text) { return json::parse(text).as_object(); }

// GoogleTest builds a new fixture for each test, so the call list and the catalogue failure start
// empty every time; within one test they carry over from row to row.
class DispatchTest : public ::testing::Test {
 protected:
  // Writes the reply out and parses it back, so the checks see what a client would read. No value
  // means the message got no reply at all.
  std::optional<json::object> handle(std::string_view message) {
    const std::optional<Reply> reply = dispatcher.handle(parseObject(message));
    if (!reply) return std::nullopt;
    return parseObject(reply->compact());
  }
  // Collects one string per reply in the order the sink receives them. These are compared as text,
  // so key order and spacing count here, unlike in the checks that compare parsed objects.
  std::vector<std::string> lines(std::string_view input) {
    std::vector<std::string> out;
    handleLine(input, dispatcher, [&](const Reply& r) { out.push_back(r.compact()); });
    return out;
  }
  FakeTools tools;
  // Declared after `tools` because members are built in order and this one is initialised from it.
  // Tests change `tools` afterwards and rely on the dispatcher using that same object.
  Dispatcher dispatcher{tools};
};

TEST_F(DispatchTest, IdRulesDecideWhetherThereIsAReply) {
  // A missing id and a null id both mean a notification. Falsy-looking ids such as 0 and the empty
  // string are still ids and must be answered, so the rule is about presence and null, not truth.
  struct Case {
    std::string_view message;
    std::optional<std::string_view> expectedId;  // compact JSON of the echoed id
  } cases[] = {
      {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", std::nullopt},
      {R"({"id":0,"method":"ping"})", "0"},
      {R"({"id":"","method":"ping"})", R"("")"},
      {R"({"id":"abc","method":"ping"})", R"("abc")"},
      {R"({"id":-7,"method":"ping"})", "-7"},
      {R"({"id":1.5,"method":"ping"})", "1.5E0"},
      {R"({"id":[1],"method":"ping"})", "[1]"},
      {R"({"id":{"a":1},"method":"ping"})", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto reply = handle(c.message);
    // Checked before either optional is dereferenced: past this point a reply implies an expected
    // id.
    ASSERT_EQ(reply.has_value(), c.expectedId.has_value());
    if (reply) {
      EXPECT_EQ(json::compact(reply->at("id")), *c.expectedId);
      EXPECT_EQ(reply->at("jsonrpc"), "2.0");
      EXPECT_EQ(reply->at("result"), json::object{});
    }
  }
}

TEST_F(DispatchTest, NotificationRunsNoTool) {
  // The fake accepts any name and records it first, so an empty call list proves that the
  // dispatcher stopped before reaching the provider.
  EXPECT_FALSE(handle(R"({"method":"tools/call","params":{"name":"x"}})"));
  EXPECT_TRUE(tools.calls.empty());
}

// Method names are matched case-sensitively, hence "Ping" is unknown. A missing method and one
// that is not a string are both reported as an empty name.
TEST_F(DispatchTest, MethodTable) {
  struct Case {
    std::string_view message;
    std::string_view reply;
  } cases[] = {
      {R"({"id":1,"method":"resources/list"})", R"({"jsonrpc":"2.0","id":1,"result":{"resources":[]}})"},
      {R"({"id":1,"method":"prompts/list"})", R"({"jsonrpc":"2.0","id":1,"result":{"prompts":[]}})"},
      {R"({"id":1,"method":"resources/read"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: resources/read"}})"},
      {R"({"id":1,"method":"Ping"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: Ping"}})"},
      {R"({"id":1})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: "}})"},
      {R"({"id":1,"method":7})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: "}})"},
      {R"({"id":1,"method":"tools/list"})",
       R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"local_a"},{"name":"local_b"},{"name":"shared_a"}]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto reply = handle(c.message);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, parseObject(c.reply));
  }
}

// An empty string is still text and is echoed. A number, a missing key or params that are not an
// object all fall back to 2025-06-18.
TEST_F(DispatchTest, InitializeEchoesTextProtocolVersionOnly) {
  struct Case {
    std::string_view params;
    std::string_view version;
  } cases[] = {
      {R"({"protocolVersion":"2099-01-01"})", "2099-01-01"},
      {R"({"protocolVersion":""})", ""},
      {R"({"protocolVersion":20250618})", "2025-06-18"},
      {R"({})", "2025-06-18"},
      {R"("not an object")", "2025-06-18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto reply = handle(std::string(R"({"id":1,"method":"initialize","params":)") + std::string(c.params) + "}");
    ASSERT_TRUE(reply);
    const json::object& result = reply->at("result").as_object();
    // data() is compared as a C string, which works because each version views a whole literal. A
    // view of part of a string would be read past its end.
    EXPECT_EQ(result.at("protocolVersion"), c.version.data());
    EXPECT_EQ(result.at("capabilities"), parseObject(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(result.at("serverInfo"), parseObject(R"({"name":"murvel","title":"Murvel","version":"1.0.0"})"));
    // Only the groups a fresh task file has are called defaults; the owner sees changes where
    // the program runs, not in a menu bar.
    EXPECT_EQ(result.at("instructions"),
              "Murvel хранит личные задачи владельца по группам дел (вкладкам): по умолчанию work («Работа»), "
              "personal («Личное»); владелец может добавлять свои группы (list_groups, add_group). "
              "У задач есть срок (deadline). Изменения сразу видны владельцу: если установлен "
              "murvel_desktop — в его окне и значке в трее, иначе — в команде murvel.");
  }
}

// A tool that throws still gives a result, marked isError and carrying the exception's text, not a
// JSON-RPC error. Arguments that are not an object reach the tool as {}, and a name that is not a
// string as "".
TEST_F(DispatchTest, ToolCallsAreShaped) {
  struct Case {
    std::string_view params;
    std::string_view result;
    std::string_view call;
  } cases[] = {
      {R"({"name":"local_a","arguments":{}})", R"({"content":[{"type":"text","text":"ok local_a"}]})", "local_a"},
      {R"({"name":"tool_error"})", R"({"content":[{"type":"text","text":"Нужно поле title."}],"isError":true})",
       "tool_error"},
      {R"({"name":"system_error"})",
       R"({"content":[{"type":"text","text":"cannot write tasks.json: No space left on device"}],"isError":true})",
       "system_error"},
      {R"({"name":"echo","arguments":[1,2]})", R"({"content":[{"type":"text","text":"{}"}]})", "echo"},
      {R"({"name":"echo","arguments":{"a/b":"Ж"}})", R"({"content":[{"type":"text","text":"{\"a/b\":\"Ж\"}"}]})",
       "echo"},
      {R"({"name":5})", R"({"content":[{"type":"text","text":"ok "}]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // All rows share one fixture; without this the second row would find two recorded calls
    // instead of one.
    tools.calls.clear();
    const auto reply =
        handle(std::string(R"({"id":"x","method":"tools/call","params":)") + std::string(c.params) + "}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("result"), parseObject(c.result));
    EXPECT_EQ(tools.calls, std::vector<std::string>{std::string(c.call)});
  }
}

// A batch is checked as a whole before anything runs: in the row with a ping and a 2, the valid
// ping goes unanswered too. A good batch yields separate replies, not an array, and its
// notifications yield none. The number 1e400 does not fit a double and so counts as a parse error.
TEST_F(DispatchTest, LineRules) {
  const std::string parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
  const std::string pong1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  const std::string pong2 = R"({"jsonrpc":"2.0","id":2,"result":{}})";
  struct Case {
    std::string input;
    std::vector<std::string> replies;
  } cases[] = {
      {"", {}},
      {" \t\u3000\u00a0 ", {}},
      {"[]", {}},
      {"[1]", {}},
      {R"([{"id":1,"method":"ping"},2])", {}},
      {R"([{"id":1,"method":"ping"},{"id":2,"method":"ping"}])", {pong1, pong2}},
      {R"([{"method":"ping"},{"id":2,"method":"ping"}])", {pong2}},
      {"{", {parseError}},
      {"42", {parseError}},
      {R"("text")", {parseError}},
      {"null", {parseError}},
      {R"({"id":1,"method":"ping"} x)", {parseError}},
      {R"({"id":1e400,"method":"ping"})", {parseError}},
      {"\t  {\"id\":1,\"method\":\"ping\"}\u2003", {pong1}},
      {"\v{\"id\":1,\"method\":\"ping\"}", {parseError}},          // line breaks are not trimmed
      {"{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\"}", {pong1}},  // broken UTF-8 in a string is repaired
      {"\xff{\"id\":1}", {parseError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lines(c.input), c.replies);
  }
}

// What the server logs on stderr while it lives; ends the capture even when the test fails.
class StderrCapture {
 public:
  // GoogleTest allows one stderr capture at a time, so two of these objects must not be alive
  // together.
  StderrCapture() { ::testing::internal::CaptureStderr(); }
  ~StderrCapture() {
    // Fetching the text is also what ends the capture, so it must happen exactly once, either here
    // or in lines().
    if (!taken_) ::testing::internal::GetCapturedStderr();
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Call at most once, after the code under test has run: it ends the capture. The final newline
  // adds no empty entry, so "a\n" gives one line and no output gives none.
  std::vector<std::string> lines() {
    taken_ = true;
    std::vector<std::string> out;
    std::istringstream in(::testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  bool taken_ = false;
};

TEST_F(DispatchTest, AFailureOutsideAToolAnswersThatRequestWithAnInternalError) {
  // The id is pasted in as JSON, so a text id has to be passed with its own quotes.
  const auto internalError = [](std::string_view id) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":-32603,"message":"Internal error"}})";
  };
  const std::string pong1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  const std::string pong3 = R"({"jsonrpc":"2.0","id":3,"result":{}})";
  // Three kinds of throw: an ordinary exception with a message, one from a failed allocation, and
  // an int, which has no what() and needs a catch-all handler.
  struct Failure {
    std::exception_ptr exception;
    std::string_view logged;  // what the log line names
  } failures[] = {
      {std::make_exception_ptr(std::runtime_error("U_MISSING_RESOURCE_ERROR")), "U_MISSING_RESOURCE_ERROR"},
      {std::make_exception_ptr(std::bad_alloc()), "std::bad_alloc"},
      {std::make_exception_ptr(42), "an exception of unknown type"},
  };
  struct Case {
    std::string input;
    std::vector<std::string> replies;
    std::size_t logLines;
  } cases[] = {
      {R"({"id":7,"method":"tools/list"})", {internalError("7")}, 1},
      {R"({"id":{"n":[1]},"method":"tools/list"})", {internalError(R"({"n":[1]})")}, 1},
      // The rest of a batch is answered as if the failing element were not there.
      {R"([{"id":1,"method":"ping"},{"id":"b","method":"tools/list"},{"id":3,"method":"ping"}])",
       {pong1, internalError(R"("b")"), pong3},
       1},
      {R"([{"id":1,"method":"tools/list"},{"id":2,"method":"tools/list"}])",
       {internalError("1"), internalError("2")},
       2},
      // A notification runs nothing, so nothing fails and nothing is written.
      {R"({"method":"tools/list"})", {}, 0},
  };
  for (const Failure& failure : failures) {
    tools.catalogueFailure = failure.exception;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(failure.logged) + " / " + c.input);
      // Made anew for each case and read straight after the call, so the capture is over before an
      // assertion can leave the test.
      StderrCapture log;
      const std::vector<std::string> replies = lines(c.input);
      const std::vector<std::string> logged = log.lines();
      EXPECT_EQ(replies, c.replies);
      // The loop below would pass on an empty log, so the count is what proves that a line was
      // written.
      ASSERT_EQ(logged.size(), c.logLines);
      for (const std::string& line : logged) {
        EXPECT_EQ(line, "[murvel-mcp] internal error in tools/list: " + std::string(failure.logged));
      }
    }
  }
}

// A reply that cannot be written for want of memory (a huge listing, say) is replaced by the
// error, which is small.
TEST_F(DispatchTest, AReplyThatCannotBeWrittenIsAnsweredWithAnInternalError) {
  std::vector<std::string> out;
  bool failed = false;
  StderrCapture log;
  // The sink runs three times: it throws on the reply to id 1, then takes the error that replaces
  // it, then takes the reply to id 2. The flag is set before the throw; otherwise the replacement
  // would fail as well.
  handleLine(R"([{"id":1,"method":"ping"},{"id":2,"method":"ping"}])", dispatcher, [&](const Reply& reply) {
    if (!failed) {
      failed = true;
      throw std::bad_alloc();
    }
    out.push_back(reply.compact());
  });
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[murvel-mcp] internal error in ping: std::bad_alloc"});
  EXPECT_EQ(out,
            (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error"}})",
                                      R"({"jsonrpc":"2.0","id":2,"result":{}})"}));
}

// The server goes on reading after a line whose handling failed.
TEST_F(DispatchTest, TheLoopGoesOnAfterAFailure) {
  tools.catalogueFailure = std::make_exception_ptr(std::runtime_error("ICU data missing"));
  std::string input = R"({"id":1,"method":"tools/list"})"
                      "\n"
                      R"({"id":2,"method":"ping"})"
                      "\n";
  // The stream reads directly from the string's buffer, so `input` must outlive it and stay
  // unchanged while the loop runs.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fmemopen(input.data(), input.size(), "r"), &std::fclose);
  // open_memstream keeps the addresses of these two variables and updates them on flush and close,
  // so they are declared before the stream and outlive it.
  char* written = nullptr;
  std::size_t size = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(open_memstream(&written, &size), &std::fclose);
  ASSERT_TRUE(in && out);

  StderrCapture log;
  runLineLoop(in.get(), out.get(), dispatcher);
  out.reset();  // flushes into `written`
  // Ownership is taken only after the close, since the buffer may move while the stream grows. The
  // memory comes from malloc, so it is released with free.
  const std::unique_ptr<char, decltype(&std::free)> owned(written, &std::free);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[murvel-mcp] internal error in tools/list: ICU data missing"});
  EXPECT_EQ(std::string(written, size), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error"}})"
                                        "\n"
                                        R"({"jsonrpc":"2.0","id":2,"result":{}})"
                                        "\n");
}

}  // namespace
}  // namespace murvel
