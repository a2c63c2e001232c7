// Requests no client should send — broken JSON, wrong types, unknown paths and methods, bodies
// too large by their header or while they stream, heads too long, senders that stall — each get
// their status (or a closed connection when nobody is left to answer) and change nothing.
//
// The server runs in this process on a temporary folder, with short timeouts and a short grace
// before the minimum body rate, so that stalled and trickling senders are cut off quickly.
#include "ServiceHarness.h"

#include "server/http/HttpServer.h"
#include "server/service/Api.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace murvel::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::HasSubstr;
using ::testing::Not;
using server::Api;

class HttpBadInput : public ::testing::Test {
 protected:
  HttpBadInput() {
    server::ApiOptions apiOptions;
    apiOptions.dataDir = dir / "service";
    apiOptions.pwhashOps = 1;  // the cheapest hash: these tests are about the HTTP side
    apiOptions.pwhashMem = 8192;
    api = Api::open(apiOptions);
    server::ServerOptions options;
    options.port = 0;
    options.headerTimeout = std::chrono::milliseconds(400);
    options.bodyTimeout = std::chrono::milliseconds(400);
    options.minBodyRate = 1000;
    options.bodyGrace = std::chrono::milliseconds(300);
    options.log = false;
    http = std::make_unique<server::HttpServer>(*api, options);
    http->start();
    pair = makeSharedPair(
        [this](const std::string& method, const std::string& target, const std::string& body, const std::string& token) {
          return call(port(), method, "/api" + target, body, token);
        },
        api->makeInvite(1));
  }

  int port() const { return http->port(); }
  /// What a refused request must leave as it was: the state both users see and the files.
  std::string snapshot() {
    std::string state;
    for (const auto& token : {pair.annaToken, pair.borisToken}) state += call(port(), "GET", "/api/sync?after=0", "", token).body;
    if (fs::exists(dir / "service" / "attachments")) {
      for (const auto& entry : fs::recursive_directory_iterator(dir / "service" / "attachments"))
        state += entry.path().filename().string() + "\n";
    }
    return state;
  }
  std::string uploadTarget() const { return "/api/tasks/" + pair.taskId + "/attachments?name=a.txt"; }

  TempDir dir;
  std::unique_ptr<Api> api;
  std::unique_ptr<server::HttpServer> http;
  SharedPair pair;
};

TEST_F(HttpBadInput, EachBadRequestGetsItsStatusAndChangesNothing) {
  const std::string anna = pair.annaToken;
  const std::string bigLength = "Content-Length: " + std::to_string(2 * 1024 * 1024);
  const std::string hugeLength = "Content-Length: " + std::to_string(Api::maxUploadSize + 1);
  const std::string chunkedJson = [] {
    // Over 1 MiB of JSON without a length: refused while it streams.
    std::string chunk(64 * 1024, ' ');
    std::string body;
    for (int i = 0; i < 20; ++i) body += "10000\r\n" + chunk + "\r\n";
    return body + "0\r\n\r\n";
  }();
  struct Case {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"malformed JSON", httpRequest("POST", "/api/tasks", R"({"title": "x)", anna), 400},
      {"wrong types", httpRequest("POST", "/api/tasks", R"({"assignee": 5, "title": true, "notes": [], "deadline_has_time": "no"})", anna), 400},
      {"not an object", httpRequest("POST", "/api/tasks", "[1,2]", anna), 400},
      {"unknown path under /api", httpRequest("GET", "/api/nothing/here", "", anna), 404},
      {"path outside /api", httpRequest("GET", "/index.html", "", anna), 404},
      {"wrong method", httpRequest("PUT", "/api/tasks", "{}", anna), 405},
      {"wrong method on the stream", httpRequest("DELETE", "/api/events", "", anna), 405},
      {"wrong method on a download", httpRequest("POST", "/api/attachments/abc", "{}", anna), 405},
      {"JSON too long by its header", httpRequest("POST", "/api/tasks", "", anna, {bigLength}), 413},
      {"JSON too long while streaming",
       httpRequest("POST", "/api/tasks", "", anna, {"Content-Type: application/json", "Transfer-Encoding: chunked"}) + chunkedJson, 413},
      {"file too large by its header", httpRequest("POST", uploadTarget(), "", anna, {hugeLength}), 413},
      {"upload without a token", httpRequest("POST", uploadTarget(), "", "", {"Content-Length: 5"}) + "hello", 401},
      {"upload with another's token", httpRequest("POST", uploadTarget(), "", "not-a-token", {"Content-Length: 5"}) + "hello", 401},
      {"upload to a task nobody has", httpRequest("POST", "/api/tasks/nope/attachments?name=a", "", anna, {"Content-Length: 5"}) + "hello", 404},
      {"broken escape in a file name", httpRequest("POST", "/api/tasks/x/attachments?name=%zz", "", anna, {"Content-Length: 5"}) + "hello", 400},
      {"attachment id climbing out", httpRequest("GET", "/api/attachments/..%2F..%2Fmurvel.db", "", anna), 404},
      {"events without a token", httpRequest("GET", "/api/events", ""), 401},
      {"head too long", httpRequest("GET", "/api/sync?after=0", "", anna, {"X-Padding: " + std::string(40 * 1024, 'a')}), 431},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
  };
  const std::string before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    connection.send(c.request);
    const HttpReply reply = connection.readReply();
    EXPECT_EQ(reply.status, c.status) << reply.head;
    EXPECT_THAT(reply.error(), Not(::testing::IsEmpty())) << reply.body;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(HttpBadInput, RefusalsComeBeforeHundredContinue) {
  // A client that waits for "100 Continue" is told no instead, and never sends the body.
  struct Case {
    std::string name, request;
    int status;
  } cases[] = {
      {"file too large", httpRequest("POST", uploadTarget(), "", pair.annaToken,
                                     {"Expect: 100-continue", "Content-Length: " + std::to_string(Api::maxUploadSize + 1)}), 413},
      {"no token", httpRequest("POST", uploadTarget(), "", "", {"Expect: 100-continue", "Content-Length: 10"}), 401},
      {"JSON too long", httpRequest("POST", "/api/tasks", "", pair.annaToken, {"Expect: 100-continue", "Content-Length: 2000000"}), 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    connection.send(c.request);
    const HttpReply reply = connection.readReply();
    EXPECT_EQ(reply.status, c.status);
  }
  // An acceptable one is told to go on, and the file arrives.
  RawConnection connection(port());
  connection.send(httpRequest("POST", uploadTarget(), "", pair.annaToken,
                              {"Expect: 100-continue", "Content-Type: text/plain", "Content-Length: 5"}));
  EXPECT_THAT(connection.readUntil("\r\n\r\n", std::chrono::seconds(10)), HasSubstr("HTTP/1.1 100 Continue"));
  connection.send("hello");
  connection.readUntil("HTTP/1.1 2", std::chrono::seconds(10));
  EXPECT_THAT(connection.readUntil("}", std::chrono::seconds(10)), HasSubstr("a.txt"));
}

TEST_F(HttpBadInput, StalledSendersAreCutOffAndChangeNothing) {
  const std::string before = snapshot();
  const std::string comment = json::serialize(json::object{{"comment", "не дойдёт"}});
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"head never finished", "GET /api/sync?after=0 HTTP/1.1\r\nHost: x\r\n"},
      {"head sent byte by byte then stopped", "P"},
      {"body shorter than its length",
       httpRequest("POST", "/api/tasks/" + pair.taskId + "/comments", "", pair.annaToken,
                   {"Content-Type: application/json", "Content-Length: " + std::to_string(comment.size())}) +
           comment.substr(0, 5)},
      {"upload stopped halfway", httpRequest("POST", uploadTarget(), "", pair.annaToken, {"Content-Length: 1000"}) +
                                     std::string(500, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    connection.send(c.bytes);
    // The timeouts are 400 ms; the connection must be gone well before the test's patience ends.
    EXPECT_TRUE(connection.closedWithin(std::chrono::seconds(5)));
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(HttpBadInput, BodiesTrickledBelowTheMinimumRateAreCutOff) {
  const std::string before = snapshot();
  struct Case {
    std::string name, head;
  } cases[] = {
      {"JSON body", httpRequest("POST", "/api/tasks/" + pair.taskId + "/comments", "", pair.annaToken,
                                {"Content-Type: application/json", "Content-Length: 1000"})},
      {"upload", httpRequest("POST", uploadTarget(), "", pair.annaToken, {"Content-Length: 100000"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    connection.send(c.head);
    // A byte every 100 ms: each read comes well within the body timeout, but the average stays
    // far below the minimum rate. Ten seconds of it at most.
    bool cutOff = false;
    for (int i = 0; i < 100 && !cutOff; ++i)
      cutOff = !connection.send("x") || connection.closedWithin(std::chrono::milliseconds(100));
    EXPECT_TRUE(cutOff);
  }
  EXPECT_EQ(snapshot(), before);

  // Slow, with pauses, but above the minimum rate on average: the file arrives.
  RawConnection steady(port());
  steady.send(httpRequest("POST", uploadTarget(), "", pair.annaToken, {"Content-Length: 3000"}));
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    steady.send(std::string(1000, 'y'));
  }
  EXPECT_EQ(steady.readReply().status / 100, 2);
}

TEST_F(HttpBadInput, UploadOverTheLimitWhileStreamingIsRefusedAndLeavesNoFile) {
  const std::string before = snapshot();
  RawConnection connection(port());
  connection.send(httpRequest("POST", uploadTarget(), "", pair.annaToken, {"Transfer-Encoding: chunked"}));
  const std::string chunk(1024 * 1024, 'x');
  const std::string framed = "100000\r\n" + chunk + "\r\n";
  bool refusedEarly = false;
  for (int i = 0; i <= 101 && !refusedEarly; ++i) refusedEarly = !connection.send(framed);
  const HttpReply reply = connection.readReply();
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body, Api::uploadTooLarge().body);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(HttpBadInput, KeepAliveCarriesRequestAfterRequestInOrder) {
  // Two requests written at once (pipelined) get two replies, in order, on one connection.
  RawConnection connection(port());
  connection.send(httpRequest("GET", "/api/nothing", "", pair.annaToken) +
                  httpRequest("GET", "/api/tasks/" + pair.taskId, "", pair.annaToken));
  EXPECT_EQ(connection.readReply().status, 404);
  const HttpReply second = connection.readReply();
  EXPECT_EQ(second.status, 200);
  EXPECT_THAT(second.body, HasSubstr(pair.taskId));
  connection.send(httpRequest("GET", "/api/sync?after=0", "", pair.annaToken));
  EXPECT_EQ(connection.readReply().status, 200);
}

// A sync longer than one piece of the writer goes out piece by piece under one Content-Length:
// the bytes are the service's reply, and the next request on the connection is read rightly.
TEST_F(HttpBadInput, ALongSyncArrivesWholeAndTheConnectionGoesOn) {
  std::string notes;
  while (notes.size() < 8000) notes += "Описание «длинное»\n";
  for (int i = 0; i < 20; ++i) {
    const auto created = call(port(), "POST", "/api/tasks",
                              json::serialize(json::object{{"assignee", pair.borisFriendId},
                                                           {"title", "Задача " + std::to_string(i)},
                                                           {"notes", notes}}),
                              pair.annaToken);
    ASSERT_EQ(created.status, 201) << created.body;
  }
  const server::ApiReply direct = api->handle({"GET", "/sync?after=0", pair.borisToken, "", "local"});
  ASSERT_GT(direct.pieces.size(), 1u);
  std::string expected;
  for (const std::string& piece : direct.pieces) expected += piece;

  RawConnection connection(port());
  connection.send(httpRequest("GET", "/api/sync?after=0", "", pair.borisToken) +
                  httpRequest("GET", "/api/tasks/" + pair.taskId, "", pair.borisToken));
  const HttpReply sync = connection.readReply();
  ASSERT_EQ(sync.status, 200);
  EXPECT_EQ(sync.body, expected);
  EXPECT_EQ(sync.json().at("tasks").as_array().size(), 21u);
  const HttpReply next = connection.readReply();
  EXPECT_EQ(next.status, 200);
  EXPECT_THAT(next.body, HasSubstr(pair.taskId));
}

TEST_F(HttpBadInput, EventStreamSaysHelloThenEachChangeToBothParties) {
  RawConnection anna(port()), boris(port());
  for (auto* connection : {&anna, &boris}) {
    const auto& token = connection == &anna ? pair.annaToken : pair.borisToken;
    connection->send(httpRequest("GET", "/api/events", "", token, {"Accept: text/event-stream"}));
  }
  const std::string head = boris.readUntil("event: hello\ndata: ", std::chrono::seconds(10));
  EXPECT_THAT(head, HasSubstr("HTTP/1.1 200 OK"));
  EXPECT_THAT(head, HasSubstr("Content-Type: text/event-stream"));
  EXPECT_THAT(head, HasSubstr("X-Accel-Buffering: no"));
  EXPECT_THAT(head, HasSubstr("Transfer-Encoding: chunked"));
  anna.readUntil("event: hello", std::chrono::seconds(10));

  const auto reply = call(port(), "POST", "/api/tasks/" + pair.taskId + "/comments",
                          json::serialize(json::object{{"comment", "Привет"}}), pair.annaToken);
  ASSERT_EQ(reply.status / 100, 2) << reply.body;
  const auto seq = call(port(), "GET", "/api/sync?after=0", "", pair.annaToken).json().at("seq").as_int64();
  const std::string expected = "event: change\ndata: " + std::to_string(seq) + "\n\n";
  EXPECT_THAT(boris.readUntil(expected, std::chrono::seconds(10)), HasSubstr(expected));
  EXPECT_THAT(anna.readUntil(expected, std::chrono::seconds(10)), HasSubstr(expected));
  EXPECT_EQ(http->eventStreams(), 2u);
}

}  // namespace
}  // namespace murvel::testing
