// The client against the fake service: request shapes byte for byte, replies, error texts.
#include "core/remote/MurvelAPI.h"
#include "support/FakeService.h"
#include "support/RemoteErrorOf.h"
#include "support/RemoteSamples.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cctype>
#include <set>
#include <thread>

namespace murvel {
namespace {

using testing::FakeService;
using testing::RecordedRequest;
using testing::Reply;
using testing::sampleContact;
using testing::sampleTask;
using testing::sampleUser;

using testing::remoteErrorOf;

// Putting the names in a set drops their order and repeats, so the comparison against an expected
// set asks which headers were sent and not in what sequence. A header sent twice still shows as
// one name.
std::set<std::string> headerNames(const RecordedRequest& request) {
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  return names;
}

// The smallest sync reply the client accepts: it has no "me" member, which marks that member as
// optional. Tests that need a successful sync but don't look at its tasks use it.
const json::value emptySync = json::object{{"seq", 5}, {"tasks", json::array()}, {"contacts", json::array()}};
const json::value contactReply = json::object{{"contact", toJson(sampleContact())}};
// The token differs from the fixture's "tok", so a test can tell the token that came in the reply
// from the one the client was built with.
const json::value authReply = json::object{{"token", "new-token"}, {"user", toJson(sampleUser())}};

// The service is declared before the client because members are built in declaration order and the
// client's initializer reads service.url(). Destruction runs the other way, so the client is gone
// before the service it talks to. Each test gets a fresh pair.
class MurvelAPITest : public ::testing::Test {
 protected:
  FakeService service;
  MurvelAPI api{service.url(), "tok"};
};

// One table row per call: the row scripts a reply for its exact method and target, runs the call,
// then compares what arrived on the wire. A changed path, member order or header in the client
// shows up as one named row failing.
TEST_F(MurvelAPITest, RequestShapesOfEveryOperation) {
  struct Case {
    std::string name;
    std::function<void(MurvelAPI&)> run;
    std::string method;
    std::string target;
    std::optional<std::string> body;  // nothing: no body and no Content-Type
    Reply reply;
  };
  const Reply task = Reply::json(toJson(sampleTask()));
  // Given to logout, comment and deleteTask, whose replies are not read. If one of them began to
  // parse its reply, this text would make it throw and the row would fail.
  const Reply unread = Reply::text("not json at all");
  // Bodies are compared as text, so member order and left-out members count. createTask omits an
  // absent deadline but still sends deadline_has_time, while editTask ties the flag to the
  // deadline: a flag alone gives "{}", and a deadline without a flag sends false. In updateFriend
  // an absent argument leaves its member out.
  const Case cases[] = {
      {"register", [](MurvelAPI& a) { a.registerAccount("INV-1", "anna", "Анна", "p@ss", "mac"); }, "POST",
       "/api/register",
       R"({"invite":"INV-1","username":"anna","display_name":"Анна","password":"p@ss","device":"mac"})",
       Reply::json(authReply)},
      {"login", [](MurvelAPI& a) { a.login("anna", "p@ss", "mac"); }, "POST", "/api/login",
       R"({"username":"anna","password":"p@ss","device":"mac"})", Reply::json(authReply)},
      {"logout", [](MurvelAPI& a) { a.logout(); }, "POST", "/api/logout", std::nullopt, unread},
      {"sync 0", [](MurvelAPI& a) { a.sync(0); }, "GET", "/api/sync?after=0", std::nullopt, Reply::json(emptySync)},
      {"sync 42", [](MurvelAPI& a) { a.sync(42); }, "GET", "/api/sync?after=42", std::nullopt, Reply::json(emptySync)},
      {"addFriend", [](MurvelAPI& a) { a.addFriend("K7MQ-2XPA"); }, "POST", "/api/contacts",
       R"({"friend_id":"K7MQ-2XPA"})", Reply::json(contactReply)},
      {"acceptFriend", [](MurvelAPI& a) { a.acceptFriend(7); }, "POST", "/api/contacts/7/accept", std::nullopt,
       Reply::json(contactReply)},
      {"removeFriend", [](MurvelAPI& a) { a.removeFriend(7); }, "DELETE", "/api/contacts/7", std::nullopt,
       Reply::empty(204)},
      {"updateFriend allow only", [](MurvelAPI& a) { a.updateFriend(7, std::nullopt, false); }, "PATCH",
       "/api/contacts/7", R"({"allow_their_tasks":false})", Reply::json(contactReply)},
      {"updateFriend both", [](MurvelAPI& a) { a.updateFriend(-3, "Работа", true); }, "PATCH", "/api/contacts/-3",
       R"({"folder":"Работа","allow_their_tasks":true})", Reply::json(contactReply)},
      {"updateFriend nothing", [](MurvelAPI& a) { a.updateFriend(7, std::nullopt, std::nullopt); }, "PATCH",
       "/api/contacts/7", "{}", Reply::json(contactReply)},
      {"newInvite", [](MurvelAPI& a) { a.newInvite(14); }, "POST", "/api/invites", R"({"days":14})",
       Reply::json(json::object{{"code", "ABC"}, {"expires_at", "2025-03-15T00:00:00Z"}})},
      {"createTask without deadline", [](MurvelAPI& a) { a.createTask("K7MQ-2XPA", "Купить", "", std::nullopt, true); },
       "POST", "/api/tasks", R"({"assignee":"K7MQ-2XPA","title":"Купить","notes":"","deadline_has_time":true})", task},
      {"createTask with deadline",
       [](MurvelAPI& a) { a.createTask("K7MQ-2XPA", "T", "N\n\"q\"", "2025-03-01T12:00:00Z", true); }, "POST",
       "/api/tasks",
       R"({"assignee":"K7MQ-2XPA","title":"T","notes":"N\n\"q\"","deadline":"2025-03-01T12:00:00Z","deadline_has_time":true})",
       task},
      {"task", [](MurvelAPI& a) { a.task("t1"); }, "GET", "/api/tasks/t1", std::nullopt, task},
      {"action empty comment", [](MurvelAPI& a) { a.action("t1", "decline", ""); }, "POST", "/api/tasks/t1/decline",
       R"({"comment":""})", task},
      {"action and id as one segment each", [](MurvelAPI& a) { a.action("a/b c", "x/y?z#%", "ok"); }, "POST",
       "/api/tasks/a%2Fb%20c/x%2Fy%3Fz%23%25", R"({"comment":"ok"})", task},
      {"comment", [](MurvelAPI& a) { a.comment("t1", "привет"); }, "POST", "/api/tasks/t1/comments",
       R"({"comment":"привет"})", unread},
      {"editTask hasTime only", [](MurvelAPI& a) { a.editTask("t1", std::nullopt, std::nullopt, std::nullopt, true); },
       "PATCH", "/api/tasks/t1", "{}", task},
      {"editTask deadline without flag", [](MurvelAPI& a) { a.editTask("t1", "T2", "", "2025-03-01", std::nullopt); },
       "PATCH", "/api/tasks/t1", R"({"title":"T2","notes":"","deadline":"2025-03-01","deadline_has_time":false})",
       task},
      {"deleteTask", [](MurvelAPI& a) { a.deleteTask("t1"); }, "DELETE", "/api/tasks/t1", std::nullopt, unread},
      {"dot segments cannot climb", [](MurvelAPI& a) { a.action("..", ".", ""); }, "POST", "/api/tasks/%2E%2E/%2E",
       R"({"comment":""})", task},
      {"allowed characters travel unchanged", [](MurvelAPI& a) { a.task("A-z_0.9~!$&'()*+,;=:@"); }, "GET",
       "/api/tasks/A-z_0.9~!$&'()*+,;=:@", std::nullopt, task},
      {"non-ASCII id", [](MurvelAPI& a) { a.task("зд"); }, "GET", "/api/tasks/%D0%B7%D0%B4", std::nullopt, task},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's service lives through the whole loop, so earlier rows' requests are dropped
    // here; otherwise the count of one below would hold for the first row alone.
    service.clearRequests();
    service.on(c.method, c.target, c.reply);
    EXPECT_NO_THROW(c.run(api));
    // This is an ASSERT because the checks after it read the last request, which must exist and
    // belong to this row. It also shows that an operation makes exactly one request, with no retry
    // or extra round trip.
    ASSERT_EQ(service.requestCount(), 1U);
    const RecordedRequest r = service.lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    // A missing body and an empty one look alike here. The Content-Type check below separates
    // them, since a row without a body expects no such header.
    EXPECT_EQ(r.body, c.body.value_or(""));
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt);
    std::set<std::string> expected{"Host", "Authorization"};
    if (c.body) expected.insert("Content-Type");
    // A POST states its length even with no body, as logout and acceptFriend do, while a GET or
    // DELETE without a body carries no Content-Length.
    if (c.body || c.method == "POST") expected.insert("Content-Length");
    EXPECT_EQ(headerNames(r), expected);  // in particular no Accept and no Expect
  }
}

// "%41%2F" -> "A/": the test's own decoder of a path segment.
std::string percentDecoded(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Both digits must lie inside the segment: in "%2F" the test is 0 + 2 < 3, which holds, while
    // the final "%" of "50%" fails it and is copied as it stands. The casts matter because
    // isxdigit is undefined for negative char values, which bytes of non-ASCII text can be.
    if (segment[i] == '%' && i + 2 < segment.size() && std::isxdigit(static_cast<unsigned char>(segment[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(segment[i + 2]))) {
      // Two hex digits become one byte: "%D0" gives 208, stored as a single char. A Cyrillic
      // letter is thus rebuilt from two escapes in a row.
      out += static_cast<char>(std::stoi(std::string(segment.substr(i + 1, 2)), nullptr, 16));
      // Together with the loop's own increment this steps over the three characters of the escape.
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

// Runs each operation that puts an id or action into the path with each awkward value, cuts the
// segment back out of the recorded path, and checks that it holds no separator and decodes to the
// value given.
TEST_F(MurvelAPITest, HostileIdsAndActionsStayOnePathSegment) {
  // "%2F" is here to show that text which already looks escaped is escaped again, since it must
  // decode back to the same three characters. The last value is built with its length of 6,
  // because a string made from the bare literal would stop at the NUL.
  const std::string hostile[] = {"a/b",  "../..", "..",     ".",     "?x=1",         "#top",
                                 "%2F",  "50%",   "a b",    "/",     "?",            "#",
                                 "..\\x", "зд/",  "x\r\nHost: evil.example", std::string("nul\0id", 6)};
  testing::TempDir dir;
  // The upload needs a real file to send. Its plain name is what the query check below expects as
  // "name=f.txt".
  testing::writeFile(dir / "f.txt", "x");
  struct Operation {
    std::string name;
    std::function<void(MurvelAPI&, const std::string&)> run;
    std::string method;
    std::string prefix, suffix;  // the path around the hostile segment
  } const operations[] = {
      {"task", [](MurvelAPI& a, const std::string& id) { a.task(id); }, "GET", "/api/tasks/", ""},
      {"action id", [](MurvelAPI& a, const std::string& id) { a.action(id, "done", ""); }, "POST", "/api/tasks/",
       "/done"},
      {"action name", [](MurvelAPI& a, const std::string& id) { a.action("t1", id, ""); }, "POST", "/api/tasks/t1/",
       ""},
      {"comment", [](MurvelAPI& a, const std::string& id) { a.comment(id, "x"); }, "POST", "/api/tasks/",
       "/comments"},
      {"editTask", [](MurvelAPI& a, const std::string& id) { a.editTask(id, "T", {}, {}, {}); }, "PATCH",
       "/api/tasks/", ""},
      {"deleteTask", [](MurvelAPI& a, const std::string& id) { a.deleteTask(id); }, "DELETE", "/api/tasks/", ""},
      {"upload", [&](MurvelAPI& a, const std::string& id) { a.upload(id, dir / "f.txt"); }, "POST", "/api/tasks/",
       "/attachments"},
      {"download",
       [&](MurvelAPI& a, const std::string& id) {
         // The awkward value goes in as the attachment's id while the file name stays ordinary, so
         // this row tests the request path and not the naming of the saved file.
         a.download(RemoteAttachment{id, "f.txt", 1, "text/plain", std::nullopt, "c"}, dir / "in");
       },
       "GET", "/api/attachments/", ""},
  };
  for (const Operation& operation : operations) {
    for (const std::string& id : hostile) {
      SCOPED_TRACE(operation.name + " " + ::testing::PrintToString(id));
      service.clearRequests();
      // A refusal by the service is expected and ignored, as what matters is the request that went
      // out. An exception of another type is not caught and fails the test.
      try {
        operation.run(api, id);  // nothing is scripted: the service answers 404
      } catch (const RemoteError&) {
      }
      // The request must have been sent: these ids are escaped and passed on, not turned down by
      // the client.
      ASSERT_EQ(service.requestCount(), 1U);
      const RecordedRequest r = service.lastRequest();
      EXPECT_EQ(r.method, operation.method);
      // With "?x=1" as the id, a raw question mark would start a query and leave this non-empty.
      // Upload is the one operation here with a query of its own.
      EXPECT_EQ(r.query(), operation.name == "upload" ? "name=f.txt" : "");
      const std::string path = r.path();
      ASSERT_TRUE(path.starts_with(operation.prefix) && path.ends_with(operation.suffix)) << path;
      // What lies between prefix and suffix is the value as sent. For the action id "a b" the path
      // is "/api/tasks/a%20b/done", 21 characters; less 11 for the prefix and 5 for "/done" this
      // leaves the 5 of "a%20b".
      const std::string segment =
          path.substr(operation.prefix.size(), path.size() - operation.prefix.size() - operation.suffix.size());
      EXPECT_EQ(segment.find_first_of("/?# \r\n"), std::string::npos) << segment;
      // Dots are legal characters in a path, so the search above doesn't catch these two. A bare
      // "." or ".." would be resolved as a step in the path, which is why they travel as %2E.
      EXPECT_NE(segment, ".");
      EXPECT_NE(segment, "..");
      // The round trip proves that nothing was dropped or replaced, so a client that cleaned the
      // id up instead of escaping it would fail here.
      EXPECT_EQ(percentDecoded(segment), id) << segment;
      EXPECT_EQ(r.header("Host").value_or("").find("evil"), std::string::npos);
    }
  }
  // A failed download may leave its target directory behind, but no file in it. The existence test
  // comes first because is_empty throws on a missing path.
  EXPECT_FALSE(std::filesystem::exists(dir / "in") && !std::filesystem::is_empty(dir / "in"));
}

TEST_F(MurvelAPITest, ResultsComeFromTheReplies) {
  // The address is given with spaces, a final slash and a newline, yet the account compared below
  // carries the plain service.url(): sign-in returns the trimmed address and not the text passed
  // in.
  MurvelAPI client("  " + service.url() + "/\n", "tok");
  service.on("POST", "/api/login", Reply::json(authReply));
  service.on("POST", "/api/register", Reply::json(authReply));
  const Account expected{service.url(), "new-token", sampleUser()};
  EXPECT_EQ(client.login("a", "p", "d"), expected);
  EXPECT_EQ(client.registerAccount("i", "a", "A", "p", "d"), expected);
  EXPECT_EQ(client.token(), "tok");  // signing in stores nothing

  service.on("POST", "/api/contacts", Reply::json(contactReply));
  EXPECT_EQ(client.addFriend("F"), sampleContact());
  service.on("POST", "/api/invites", Reply::json(json::object{{"code", "ABC"}, {"expires_at", "2025-03-15"}}));
  EXPECT_EQ(client.newInvite(3), (MurvelAPI::Invite{"ABC", "2025-03-15"}));

  RemoteTask task = sampleTask("t9", "Полить цветы");
  // Filling in the history makes the comparison cover nested items too, including one with an
  // absent optional value.
  task.history = std::vector<RemoteHistoryItem>{{1, sampleUser(), "created", std::nullopt, "c"}};
  service.on("GET", "/api/tasks/t9", Reply::json(toJson(task)));
  EXPECT_EQ(client.task("t9"), task);

  // Unlike the shared empty reply, this one names the user, so the optional member is checked when
  // present as well.
  SyncResponse sync{12, sampleUser(), {task}, {sampleContact()}};
  // The route is scripted without a query, yet it answers the request for "/api/sync?after=0".
  // Tests that don't care about the number use this shorter form.
  service.on("GET", "/api/sync", Reply::json(toJson(sync)));
  const SyncResponse got = client.sync(0);
  EXPECT_EQ(got.seq, 12);
  EXPECT_EQ(got.me, sampleUser());
  EXPECT_EQ(got.tasks, sync.tasks);
  EXPECT_EQ(got.contacts, sync.contacts);
}

TEST_F(MurvelAPITest, ErrorTexts) {
  // Status 0 marks a failure that is not an HTTP error, here a 2xx reply that could not be read.
  // For HTTP errors a string "error" member is passed on as it is, even when empty; a member of
  // another type, a missing one or a body of another shape gives the general text with the status
  // in it.
  struct Case {
    std::string name;
    Reply reply;
    int status;
    std::string message;  // a text ending in "*" is a prefix
  } cases[] = {
      {"404 with error text", Reply::json(json::object{{"error", "задача не найдена"}}, 404), 404, "задача не найдена"},
      {"empty error text", Reply::json(json::object{{"error", ""}}, 401), 401, ""},
      {"500 with HTML", Reply::text("<html><body>oops</body></html>", 500, "text/html"), 500, "Ошибка сервера (500)"},
      {"error is a number", Reply::json(json::object{{"error", 5}}, 400), 400, "Ошибка сервера (400)"},
      {"no error member", Reply::json(json::object{{"message", "x"}}, 422), 422, "Ошибка сервера (422)"},
      {"not an object", Reply::json(json::array{"error"}, 409), 409, "Ошибка сервера (409)"},
      {"empty body", Reply::empty(503), 503, "Ошибка сервера (503)"},
      {"2xx not JSON", Reply::text("<html>", 200), 0, "Не понял ответ сервера: *"},
      {"2xx missing member",
       Reply::json(json::object{{"seq", 1}, {"tasks", json::array{json::object{}}}, {"contacts", json::array()}}), 0,
       "Не понял ответ сервера: tasks[0].id: missing"},
      {"2xx wrong type", Reply::json(json::object{{"seq", "1"}, {"tasks", json::array()}, {"contacts", json::array()}}),
       0, "Не понял ответ сервера: seq: expected integer, found string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same route is scripted anew in each round, and the newest reply is the one that counts.
    service.on("GET", "/api/sync", c.reply);
    const RemoteError e = remoteErrorOf([&] { api.sync(0); });
    EXPECT_EQ(e.status(), c.status);
    // The prefix form is for the reply that is not JSON at all, where the wording after the colon
    // is not pinned. A missing member or a wrong type is matched in full, down to the path
    // "tasks[0].id".
    if (c.message.ends_with("*")) {
      EXPECT_TRUE(e.message().starts_with(c.message.substr(0, c.message.size() - 1))) << e.message();
      // The size less one is the prefix without its star, so the message must have at least one
      // character beyond it.
      EXPECT_GT(e.message().size(), c.message.size() - 1) << "the reader's description is missing";
    } else {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_STREQ(e.what(), e.message().c_str());
  }
}

// The same empty 204 is a success for comment, which ignores the body, and a failure for task,
// which has to build its result from it. The failure has status 0, since the service itself
// reported no error.
TEST_F(MurvelAPITest, EmptySuccessIsEnoughOnlyWhereTheReplyIsNotRead) {
  service.on("POST", "/api/tasks/t1/comments", Reply::empty(204));
  EXPECT_NO_THROW(api.comment("t1", "x"));
  service.on("GET", "/api/tasks/t1", Reply::empty(204));
  const RemoteError e = remoteErrorOf([&] { api.task("t1"); });
  EXPECT_EQ(e.status(), 0);
  EXPECT_TRUE(e.message().starts_with("Не понял ответ сервера: ")) << e.message();
}

TEST(MurvelAPI, UnreachableServerFailsWithoutTheToken) {
  std::string url;
  {
    // The service lives only inside this block. Its address is well formed and was in use a moment
    // ago, but by the time of the call nothing answers there, so the failure comes from the
    // connection and not from the address check.
    FakeService gone;
    url = gone.url();
  }
  MurvelAPI api(url, "very-secret-token");
  const RemoteError e = remoteErrorOf([&] { api.sync(0); });
  EXPECT_EQ(e.status(), 0);
  EXPECT_TRUE(e.message().starts_with("Нет связи с сервером: ")) << e.message();
  // The prefix alone is not enough: some description of the cause must follow it.
  EXPECT_GT(e.message().size(), std::string("Нет связи с сервером: ").size());
  EXPECT_EQ(e.message().find("very-secret-token"), std::string::npos);
}

// White space goes from both ends, including the Unicode line separator, and so do slashes,
// however many. A path inside the address, such as "/base", stays. The constructor doesn't judge
// the result: an address without a scheme, or an empty one, is stored and refused later, when an
// operation needs it.
TEST(MurvelAPI, ServerAddressIsNormalised) {
  struct Case {
    std::string given;
    std::string stored;
  } cases[] = {
      {" https://murvel.example/\n", "https://murvel.example"},
      {"https://murvel.example//", "https://murvel.example"},
      {"\t\u2028https://murvel.example/base/ ", "https://murvel.example/base"},
      {"//murvel.example", "murvel.example"},
      {"https://murvel.example", "https://murvel.example"},
      {" / ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(MurvelAPI(c.given, std::nullopt).server(), c.stored);
  }
}

TEST(MurvelAPI, UnusableAddressFailsBeforeAnyTraffic) {
  testing::TempDir dir;
  const std::string noService =
      "Сервис Murvel не настроен: укажите его адрес — murvel login --server URL или переменная MURVEL_SERVER.";
  // The rows named false show how the placeholder is recognised: by the host's last label,
  // whatever its case, with a trailing dot, a port or a path allowed. The others name something,
  // but not a usable http or https address.
  struct Case {
    const char* server;
    bool named;  // false: no service is named at all (nothing, or the never-resolving placeholder)
  } cases[] = {
      {"", false},
      {" / ", false},
      {"https://murvel.invalid", false},
      {"https://Murvel.INVALID./", false},
      {"http://a.b.invalid:8080/base", false},
      {"not a url", true},
      {"murvel.example", true},
      {"ftp://murvel.example", true},
      {"https://exa mple.com", true},
      {"https://[::1", true},
      {"file:///etc", true},
  };
  for (const auto& [server, named] : cases) {
    SCOPED_TRACE(server);
    MurvelAPI api(server, "tok");
    // The message quotes the address as the client stored it after trimming, so it is taken from
    // the client and not from the table.
    const std::string expected = named ? "Неверный адрес сервера: " + api.server() : noService;
    // A plain request, a download and the listening stream are each tried, so that the address
    // check is known to cover all three ways of reaching the service.
    const std::function<void()> operations[] = {
        [&] { api.sync(0); },
        [&] {
          api.download(RemoteAttachment{"a1", "x.txt", 1, "text/plain", std::nullopt, "c"}, dir.path());
        },
        [&] { api.listen([](std::int64_t) {}); },
    };
    for (const auto& operation : operations) {
      const RemoteError e = remoteErrorOf(operation);
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.message(), expected);
    }
  }
  // The downloads were aimed at this directory, so its being empty shows that they failed before
  // creating anything there.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// No token and an empty token are different states: the first sends no Authorization header, the
// second sends one with nothing after the scheme. The one client is reused, so this also shows
// that setToken takes effect from the next request.
TEST_F(MurvelAPITest, AuthorizationFollowsTheToken) {
  service.on("GET", "/api/sync", Reply::json(emptySync));
  MurvelAPI anonymous(service.url(), std::nullopt);
  anonymous.sync(0);
  EXPECT_FALSE(service.lastRequest().header("Authorization"));

  anonymous.setToken("");
  anonymous.sync(0);
  const auto header = service.lastRequest().header("Authorization");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->substr(0, 6), "Bearer");
  // The search starts right after the six letters of "Bearer", so the check passes whether or not
  // the trailing space survives the trip.
  EXPECT_EQ(header->find_first_not_of(' ', 6), std::string::npos);  // nothing after "Bearer "

  anonymous.setToken("second");
  anonymous.sync(0);
  EXPECT_EQ(service.lastRequest().header("Authorization"), "Bearer second");
}

TEST_F(MurvelAPITest, ATokenOutsideTheBearerAlphabetNeverReachesTheWire) {
  service.on("GET", "/api/sync", Reply::json(emptySync));
  testing::TempDir dir;
  // Besides control characters, spaces and non-ASCII letters, the list pins the place of "=": it
  // is allowed only as padding at the end and needs something before it. So "a=b" and "==" are
  // refused, while "t==" is accepted further down.
  const std::string badTokens[] = {"tok\r\nX-Injected: 1", "tok\nX: 1", "two words", "tab\there", "bell\x07",
                                   "ключ", "a=b", "==", "tok\r"};
  for (const std::string& token : badTokens) {
    SCOPED_TRACE(token);
    // Given directly, and read back from a saved account.
    Account saved{service.url(), token, sampleUser()};
    saved.save(dir.path());
    // Saving and loading don't judge the token: the account comes back, and the refusal happens
    // when a client built from it starts an operation.
    const std::optional<Account> loaded = Account::load(dir.path());
    ASSERT_TRUE(loaded);
    std::vector<std::unique_ptr<MurvelAPI>> clients;
    clients.push_back(std::make_unique<MurvelAPI>(service.url(), token));
    clients.push_back(std::make_unique<MurvelAPI>(*loaded));
    for (const auto& client : clients) {
      const std::function<void()> operations[] = {
          [&] { client->sync(0); },
          [&] { client->listen([](std::int64_t) {}); },
          [&] { client->download(RemoteAttachment{"a1", "x.txt", 1, "text/plain", std::nullopt, "c"}, dir.path()); },
      };
      for (const auto& operation : operations) {
        const RemoteError e = remoteErrorOf(operation);
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.message(), "Сохранённый токен входа содержит недопустимые символы: войдите заново.");
      }
    }
  }
  // Counted once after the loop: nine tokens, two clients and three operations make 54 refusals,
  // and none of them reached the service.
  EXPECT_EQ(service.requestCount(), 0U);

  // The other side of the rule: these tokens pass and are sent exactly as given, padding included.
  for (const std::string token : {"abc-._~+/XYZ019", "dG9rZW4=", "t=="}) {
    MurvelAPI(service.url(), token).sync(0);
    EXPECT_EQ(service.lastRequest().header("Authorization"), "Bearer " + token);
  }
}

TEST_F(MurvelAPITest, ASignInReplyWithABadTokenGivesNoAccount) {
  // A line break, a space and the DEL character each travel inside valid JSON, so the reply parses
  // and it is the check on the token that refuses it.
  for (const std::string token : {"new\r\nX-Injected: 1", "new token", "\x7f"}) {
    SCOPED_TRACE(token);
    const Reply reply = Reply::json(json::object{{"token", token}, {"user", toJson(sampleUser())}});
    service.on("POST", "/api/login", reply);
    service.on("POST", "/api/register", reply);
    const std::function<void()> operations[] = {
        [&] { api.login("anna", "p@ss", "mac"); },
        [&] { api.registerAccount("INV-1", "anna", "Анна", "p@ss", "mac"); },
    };
    for (const auto& operation : operations) {
      const RemoteError e = remoteErrorOf(operation);
      // The reply itself was a success, so the error carries no HTTP status. Both ways of signing
      // in apply the same check and give the same text.
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.message(), "Сервер прислал недопустимый токен входа.");
    }
  }
}

TEST_F(MurvelAPITest, RequestTimeoutEndsASlowReply) {
  service.on("GET", "/api/sync", [](const RecordedRequest&) {
    // The pause is far longer than the 200 ms the client below allows, so a slow machine is
    // unlikely to blur which of the two ends first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Reply::json(emptySync);
  });
  RemoteTimeouts timeouts;
  timeouts.request = std::chrono::milliseconds(200);
  MurvelAPI impatient(service.url(), "tok", timeouts);
  const RemoteError e = remoteErrorOf([&] { impatient.sync(0); });
  EXPECT_EQ(e.status(), 0);
  // Running out of time is reported with the same opening words as a server that can't be reached,
  // so callers can't tell the two apart by status or prefix.
  EXPECT_TRUE(e.message().starts_with("Нет связи с сервером: ")) << e.message();
}

TEST_F(MurvelAPITest, OneInstanceServesManyThreadsAtOnce) {
  service.on("GET", "/api/sync", [](const RecordedRequest& r) {
    // Each reply carries the number it was asked for, so crossed replies would show.
    const std::int64_t after = std::stoll(r.query().substr(std::string("after=").size()));
    // The query "after=104" loses its first six characters and gives 104, which goes back as the
    // reply's "seq".
    return Reply::json(json::object{{"seq", after}, {"tasks", json::array()}, {"contacts", json::array()}});
  });
  std::vector<std::thread> threads;
  // Atomic because six threads may raise it at the same time.
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // The number is unique to each call: thread 1 asks for 100 to 104 and thread 5 for 500 to
        // 504. A reply handed to the wrong call therefore can't match by chance.
        if (api.sync(t * 100 + i).seq != t * 100 + i) ++mismatches;
      }
    });
  }
  // The threads use the client, the counter and the service by reference, so they must finish
  // before the counts are read and before those objects go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
  // Six threads with five calls each give 30, so no request was lost or repeated.
  EXPECT_EQ(service.requestCount(), 30U);
}

}  // namespace
}  // namespace murvel
