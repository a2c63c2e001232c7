// The change-event line rules on their own, and listen() against the fake service.
#include "core/remote/EventStream.h"
#include "core/remote/MurvelAPI.h"
#include "support/FakeService.h"

#include <gtest/gtest.h>

#include <limits>

namespace murvel {
namespace {

using testing::FakeService;
using testing::Reply;
using Calls = std::vector<std::int64_t>;

// One stream and the numbers its handler should get. The chunks are the pieces in which the text
// arrives; their borders may fall anywhere and must not change the calls. The parser tests and
// ListenTest share these cases.
struct StreamCase {
  std::string name;
  std::vector<std::string> chunks;
  Calls calls;
};

// Data lines count only while the latest event name is exactly change or hello, and that name
// outlasts blank lines. A counted data line is never dropped: what is not one whole 64-bit number
// is delivered as 0. So 9223372036854775807 passes as it is, and one more gives 0.
const StreamCase streamCases[] = {
    {"change then a second data line", {"event: change\ndata: 17\ndata: 18\n"}, {17, 18}},
    {"hello", {"event: hello\ndata: 5\n"}, {5}},
    {"other event", {"event: ping\ndata: 3\n"}, {}},
    {"data before any event", {"data: 3\nevent: change\n"}, {}},
    {"not a number, empty", {"event: change\ndata: abc\ndata:\ndata:   \n"}, {0, 0, 0}},
    {"no space after the colon", {"event:change\ndata:7\n"}, {7}},
    {"capital letters", {"event: Change\ndata: 7\nevent: change\nDATA: 8\n"}, {}},
    {"space before the prefix or the colon", {" event: change\ndata: 1\nevent : change\ndata: 2\n"}, {}},
    {"CRLF", {"event: change\r\ndata: 1\r\n"}, {1}},
    {"CR alone", {"event: change\rdata: 2\r"}, {2}},
    {"CRLF split between pieces", {"event: change\r", "\ndata: 3\r", "\n", "data: 4\r\n"}, {3, 4}},
    {"blank, comment, id and retry lines change nothing",
     {"event: change\n\n: comment\nid: 5\nretry: 10\n\ndata: 4\n"},
     {4}},
    {"numbers",
     {"event: change\ndata: +9\ndata: -2\ndata: 1 2\ndata: 9223372036854775807\ndata: 9223372036854775808\n"
      "data: -9223372036854775808\ndata: +-1\ndata: 0x10\ndata: 1.5\n"},
     {9, -2, 0, std::numeric_limits<std::int64_t>::max(), 0, std::numeric_limits<std::int64_t>::min(), 0, 0, 0}},
    {"Unicode spaces are trimmed", {"event:\u00a0change\u2003\ndata:\t11\u3000\n"}, {11}},
    {"a line break is not trimmed away", {"event: change\u2028\ndata: 1\n"}, {}},
    {"a later event replaces the name", {"event: change\nevent: other\ndata: 1\nevent: hello\ndata: 2\n"}, {2}},
    {"last line without a line break", {"event: change\ndata: 5"}, {5}},
    {"invalid UTF-8 is only text", {"event: \xff\xfe\ndata: 1\nevent: change\ndata: \xff\n"}, {0}},
};

// Uses one parser for all pieces, because the unfinished line and the current event name have to
// carry over from one feed() to the next.
Calls parse(const std::vector<std::string>& chunks) {
  Calls calls;
  EventStreamParser parser;
  for (const auto& chunk : chunks) parser.feed(chunk, [&](std::int64_t v) { calls.push_back(v); });
  // Delivers a last line that has no line break: "data: 5" at the end of the stream still gives 5.
  parser.finish([&](std::int64_t v) { calls.push_back(v); });
  return calls;
}

TEST(EventStream, LineRules) {
  for (const auto& c : streamCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.chunks), c.calls);
    // The same bytes one at a time.
    std::vector<std::string> bytes;
    // Cuts inside each CRLF pair and each multibyte character, such as the two bytes of U+00A0, so
    // the parser can't rely on seeing either whole in one piece.
    for (const auto& chunk : c.chunks) {
      for (const char b : chunk) bytes.emplace_back(1, b);
    }
    EXPECT_EQ(parse(bytes), c.calls);
  }
}

TEST(EventStream, ALineIsKeptUpToOneMebibyte) {
  // A line of exactly the limit is still accepted. It holds no known field and is ignored, and the
  // event name set before it stays in force, so the data line after it gives 3.
  const std::string longest(EventStreamParser::longestLine, 'x');
  // The longest line, split anywhere, and a line break in the next piece.
  EXPECT_EQ(parse({"event: change\n" + longest.substr(0, 1000), longest.substr(1000), "\r\ndata: 3\n"}), Calls{3});

  // One byte too many without a line break, the same with one, and far too many: the limit must
  // hold whether or not the line ever ends.
  for (const std::string& tail : {std::string("y"), std::string("y\n"), std::string(100000, 'y')}) {
    EventStreamParser parser;
    Calls calls;
    const auto record = [&](std::int64_t v) { calls.push_back(v); };
    parser.feed("event: change\ndata: 1\n", record);
    // Fills the line to the limit exactly. This stays outside the try block, so a throw that comes
    // one byte early fails the test.
    parser.feed(longest, record);
    try {
      parser.feed(tail, record);
      ADD_FAILURE() << "a line of more than 1 MiB was taken";
    } catch (const RemoteError& e) {
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.message(), "Строка потока событий длиннее 1 МиБ");
    }
    // The number delivered before the long line stays delivered, and the failure adds no further
    // call.
    EXPECT_EQ(calls, Calls{1});
  }
}

class ListenTest : public ::testing::Test {
 protected:
  // Declared before api, whose initializer asks the running service for its URL; members are built
  // in this order.
  FakeService service;
  MurvelAPI api{service.url(), "tok"};
};

TEST_F(ListenTest, CallsTheHandlerInStreamOrder) {
  for (const auto& c : streamCases) {
    SCOPED_TRACE(c.name);
    Reply reply = Reply::events(c.chunks);
    reply.chunkDelay = std::chrono::milliseconds(2);
    // Every round registers the same method and path, so the expected calls fit only if the newest
    // reply is the one served.
    service.on("GET", "/api/events", reply);
    Calls calls;
    api.listen([&](std::int64_t v) {
      calls.push_back(v);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the next line waits for this call
    });
    // listen() returns once the service has ended the stream, so the calls are complete here
    // without any waiting.
    EXPECT_EQ(calls, c.calls);
  }
  const auto r = service.lastRequest();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/api/events");
  EXPECT_EQ(r.header("Accept"), "text/event-stream");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  EXPECT_FALSE(r.header("Content-Type"));
}

TEST_F(ListenTest, OnlyStatus200IsAStream) {
  // 204 and 201 are success codes too, yet they are refused like the errors. The body holds a
  // valid change event, which shows that it is not parsed when the status is wrong.
  for (const int status : {204, 201, 401, 500}) {
    SCOPED_TRACE(status);
    service.on("GET", "/api/events", Reply::events({"event: change\ndata: 1\n"}, status));
    Calls calls;
    try {
      api.listen([&](std::int64_t v) { calls.push_back(v); });
      ADD_FAILURE() << "listened";
    } catch (const RemoteError& e) {
      EXPECT_EQ(e.status(), status);
      EXPECT_EQ(e.message(), "Поток событий недоступен (" + std::to_string(status) + ")");
    }
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(ListenTest, HandlerFailureEndsTheStream) {
  service.on("GET", "/api/events", Reply::events({"event: change\ndata: 1\ndata: 2\n"}));
  Calls calls;
  // The handler's exception leaves listen() itself. The second number, already sent in the same
  // piece, must not reach the handler after that.
  EXPECT_THROW(api.listen([&](std::int64_t v) {
    calls.push_back(v);
    throw std::runtime_error("handler failed");
  }),
               std::runtime_error);
  EXPECT_EQ(calls, Calls{1});
}

TEST_F(ListenTest, AnEndlessLineEndsTheConnection) {
  // 17 pieces of 64 KiB without a line break: more than the longest line.
  std::vector<std::string> chunks{"event: hello\ndata: 1\n"};
  // 16 pieces make exactly 1 MiB (1048576 bytes), which is still allowed; the 17th goes over it.
  // The change event behind the long line must therefore never arrive.
  chunks.insert(chunks.end(), 17, std::string(64 * 1024, 'x'));
  chunks.push_back("\nevent: change\ndata: 2\n");
  service.on("GET", "/api/events", Reply::events(chunks));
  Calls calls;
  try {
    api.listen([&](std::int64_t v) { calls.push_back(v); });
    ADD_FAILURE() << "listened to the end";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.message(), "Строка потока событий длиннее 1 МиБ");
  }
  EXPECT_EQ(calls, Calls{1});
}

TEST_F(ListenTest, StopsWhenAskedAndFailsWithoutAServer) {
  Reply open = Reply::events({"event: hello\ndata: 1\n"});
  // The service doesn't end this stream by itself, so listen() can return only because of the stop
  // request.
  open.keepOpen = true;
  service.on("GET", "/api/events", open);
  std::stop_source stop;
  Calls calls;
  api.listen(
      [&](std::int64_t v) {
        calls.push_back(v);
        // The stop is requested from inside the handler, while listen() is still running. It must
        // then return normally: an exception here would fail the test.
        stop.request_stop();
      },
      stop.get_token());
  EXPECT_EQ(calls, Calls{1});

  std::string url;
  {
    // Lives only long enough to give a URL. After the block nothing serves that address, so the
    // connection has to fail.
    FakeService gone;
    url = gone.url();
  }
  try {
    MurvelAPI(url, "tok").listen([](std::int64_t) {});
    ADD_FAILURE() << "listened";
  } catch (const RemoteError& e) {
    // Status 0 marks a failure without an HTTP status, as with the line that is too long.
    EXPECT_EQ(e.status(), 0);
    EXPECT_TRUE(e.message().starts_with("Нет связи с сервером: ")) << e.message();
  }
}

}  // namespace
}  // namespace murvel
