// What the HTTP side believes and allows: the client's address comes from X-Forwarded-For only
// when a trusted proxy sent it, one person's event streams are capped, and a connection waits for
// a request only as long as the idle limit, then for its head as long as the header limit.
#include "ServiceHarness.h"

#include "server/http/ClientAddress.h"
#include "server/http/HttpServer.h"
#include "server/service/Api.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace murvel::testing {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;
using server::Api;

class ConnectionLimits : public ::testing::Test {
 protected:
  void start(server::ServerOptions options) {
    server::ApiOptions apiOptions;
    apiOptions.dataDir = dir / "service";
    apiOptions.pwhashOps = 1;
    apiOptions.pwhashMem = 8192;
    api = Api::open(apiOptions);
    options.port = 0;
    options.log = false;
    http = std::make_unique<server::HttpServer>(*api, options);
    http->start();
  }
  int port() const { return http->port(); }
  int login(const std::string& forwardedFor) {
    RawConnection c(port());
    c.send(httpRequest("POST", "/api/login", R"({"username":"anna","password":"not her password"})", "",
                       {"X-Forwarded-For: " + forwardedFor}));
    return c.readReply().status;
  }

  TempDir dir;
  std::unique_ptr<Api> api;
  std::unique_ptr<server::HttpServer> http;
};

TEST(ClientAddress, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  struct Case {
    std::string peer, forwardedFor;
    std::vector<std::string> trusted;
    std::string expected;
  };
  const std::vector<std::string> proxy{"127.0.0.1"};
  const Case cases[] = {
      {"127.0.0.1", "10.0.0.1", {}, "127.0.0.1"},
      {"192.0.2.7", "10.0.0.1", proxy, "192.0.2.7"},
      {"127.0.0.1", "10.0.0.1", proxy, "10.0.0.1"},
      {"127.0.0.1", "6.6.6.6, 10.0.0.1", proxy, "10.0.0.1"},  // the client wrote the left part
      {"127.0.0.1", "6.6.6.6,10.0.0.1, 10.0.0.9", {"127.0.0.1", "10.0.0.9"}, "10.0.0.1"},
      {"127.0.0.1", "10.0.0.9", {"127.0.0.1", "10.0.0.9"}, "10.0.0.9"},
      {"127.0.0.1", "", proxy, "127.0.0.1"},
      {"127.0.0.1", "6.6.6.6, <script>", proxy, "127.0.0.1"},
      {"127.0.0.1", " 2001:db8::1 ", proxy, "2001:db8::1"},
      {"::ffff:127.0.0.1", "10.0.0.1", proxy, "10.0.0.1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server::clientAddress(c.peer, c.forwardedFor, server::TrustedProxies(c.trusted)), c.expected)
        << c.peer << " / " << c.forwardedFor;
  // The list is parsed once, at start: a proxy that is no address stops the start, not a request.
  EXPECT_THROW(server::TrustedProxies({"127.0.0.1", "proxy.local"}), std::invalid_argument);
}

TEST_F(ConnectionLimits, LoginThrottlingCountsTheForwardedClientOnlyBehindATrustedProxy) {
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "behind a trusted proxy" : "no trusted proxy");
    server::ServerOptions options;
    if (trusted) options.trustedProxies = {"127.0.0.1"};
    http.reset();
    start(options);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login("10.0.0.1"), 401);
    EXPECT_EQ(login("10.0.0.1"), 429);
    // Another client behind the same proxy is not held back by the first; without trust, a made
    // up header changes nothing.
    EXPECT_EQ(login("10.0.0.2"), trusted ? 401 : 429);
  }
}

TEST_F(ConnectionLimits, ANewStreamBeyondTheCapEndsThatPersonsOldest) {
  server::ServerOptions options;
  options.streamsPerUser = 3;
  start(options);
  const SharedPair pair = makeSharedPair(
      [this](const std::string& method, const std::string& target, const std::string& body, const std::string& token) {
        return call(port(), method, "/api" + target, body, token);
      },
      api->makeInvite(1));
  const auto open = [&](const std::string& token) {
    auto c = std::make_unique<RawConnection>(port());
    c->send(httpRequest("GET", "/api/events", "", token));
    EXPECT_THAT(c->readUntil("event: hello", std::chrono::seconds(10)), HasSubstr("event: hello"));
    return c;
  };
  std::vector<std::unique_ptr<RawConnection>> anna;
  for (int i = 0; i < 3; ++i) anna.push_back(open(pair.annaToken));
  const auto boris = open(pair.borisToken);
  anna.push_back(open(pair.annaToken));

  EXPECT_TRUE(anna[0]->closedWithin(std::chrono::seconds(5)));
  EXPECT_THAT(anna[0]->readUntil("0\r\n\r\n", std::chrono::milliseconds(0)), HasSubstr("0\r\n\r\n"))
      << "ended cleanly, so the client reconnects later";
  for (const auto* kept : {anna[1].get(), anna[2].get(), anna[3].get(), boris.get()})
    EXPECT_FALSE(const_cast<RawConnection*>(kept)->closedWithin(std::chrono::milliseconds(200)));
  EXPECT_EQ(http->eventStreams(), 4u);

  // The streams left still hear of changes.
  ASSERT_EQ(call(port(), "POST", "/api/tasks/" + pair.taskId + "/comments", R"({"comment":"да"})", pair.borisToken).status,
            200);
  EXPECT_THAT(anna[3]->readUntil("event: change", std::chrono::seconds(10)), HasSubstr("event: change"));
}

TEST_F(ConnectionLimits, IdleAndHeaderTimeoutsAreSeparate) {
  server::ServerOptions options;
  options.idleTimeout = std::chrono::milliseconds(300);
  options.headerTimeout = std::chrono::seconds(20);
  start(options);
  RawConnection silent(port());
  EXPECT_TRUE(silent.closedWithin(std::chrono::seconds(10)));

  // A head that has begun has the header time, well past the idle time.
  RawConnection slow(port());
  slow.send("GET /api/health HTTP/1.1\r\n");
  EXPECT_FALSE(slow.closedWithin(std::chrono::seconds(1)));
  slow.send("Host: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(slow.readReply().status, 200);
}

}  // namespace
}  // namespace murvel::testing
