// What a request must look like before any operation runs: known path, allowed method, a JSON
// object body within 1 MiB with its members present and of the right types. Every refusal has its
// status and a Russian text and changes nothing.
#include "ServiceFixture.h"

#include "core/text/JsonParse.h"

#include <vector>

namespace murvel::server::testing {
namespace {

// Each test starts with alice and bob as friends and one task from her to him, so a request sent
// with alice's token passes authentication, and the refusals below come from the rest of the
// request.
class Requests : public FriendsWithTask {};

// Sends each malformed request with alice's valid token, so a missing sign-in cannot hide the
// fault under test. Wherever the path matters it holds the id of a real task; "/tasks/<id>/" is
// still 404 because the trailing slash adds an empty segment that no pattern takes.
TEST_F(Requests, BadRequestsAreRefusedWithTheirStatus) {
  const std::string to = bob.user.friend_id;
  struct Case {
    std::string method, target, body;
    unsigned status;
  };
  // Bob's real friend_id is spliced between raw string pieces, giving for instance
  // {"assignee":"<bob's id>","title":7}, so only the other member can cause the refusal. The
  // out-of-range `after` has twenty digits, more than a signed 64-bit number holds (at most
  // 9223372036854775807). The last body is 1048576 letters plus 14 bytes of JSON around them,
  // 1048590 in all and so over the limit.
  const std::vector<Case> cases = {
      // paths and methods
      {"GET", "/nothing", "", 404},
      {"GET", "/", "", 404},
      {"GET", "", "", 404},
      {"GET", "/tasks/" + task + "/", "", 404},
      {"GET", "//tasks", "", 404},
      {"POST", "/tasks/" + task + "/archive", R"({"comment":""})", 404},
      {"GET", "/tasks", "", 405},
      {"PUT", "/tasks/" + task, R"({"title":"x"})", 405},
      {"GET", "/tasks/" + task + "/accept", "", 405},
      {"DELETE", "/sync", "", 405},
      // bodies that do not read
      {"POST", "/tasks", "{", 400},
      {"POST", "/tasks", "[1,2]", 400},
      {"POST", "/tasks", "\"text\"", 400},
      {"POST", "/tasks", R"({"title":"x",})", 400},
      {"POST", "/tasks", "{\"title\":\"\xff\"}", 400},
      // missing members and wrong types
      {"POST", "/tasks", R"({"title":"x"})", 400},
      {"POST", "/tasks", R"({"assignee":")" + to + R"(","title":7})", 400},
      {"POST", "/tasks", R"({"assignee":")" + to + R"(","title":"x","deadline_has_time":"yes"})", 400},
      {"POST", "/tasks", R"({"assignee":")" + to + R"(","title":"x","deadline":20250301})", 400},
      {"POST", "/tasks", R"({"assignee":")" + to + R"(","title":"x","deadline":"завтра"})", 400},
      {"POST", "/tasks", R"({"assignee":")" + to + R"(","title":"   "})", 400},
      {"POST", "/tasks/" + task + "/comments", R"({})", 400},
      {"POST", "/tasks/" + task + "/comments", R"({"comment":"  "})", 400},
      {"POST", "/tasks/" + task + "/accept", R"({"comment":false})", 400},
      {"PATCH", "/tasks/" + task, R"({"notes":["a"]})", 400},
      {"POST", "/invites", R"({"days":"7"})", 400},
      {"POST", "/invites", R"({"days":1.5})", 400},
      {"POST", "/invites", R"({"days":0})", 400},
      {"POST", "/invites", R"({"days":366})", 400},
      {"POST", "/contacts", R"({"friend_id":null})", 400},
      {"GET", "/sync?after=abc", "", 400},
      {"GET", "/sync?after=-1", "", 400},
      {"GET", "/sync?after=99999999999999999999", "", 400},
      // too large
      {"POST", "/tasks/" + task + "/comments", R"({"comment":")" + std::string(1024 * 1024, 'a') + "\"}", 413},
  };
  // One picture covers the whole table: it holds the sequence number and all that alice and bob
  // see, so a refused request that still stored something shows up in the comparison after the
  // loop.
  const std::string before = picture({&alice, &bob});
  for (const Case& c : cases) {
    // The body is cut to 80 characters because the last case would put more than a mebibyte into
    // the trace.
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body.substr(0, 80));
    const Reply reply = call(c.method, c.target, alice.token, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_FALSE(reply.error().empty());
  }
  EXPECT_EQ(picture({&alice, &bob}), before);
}

// A request is refused for the first thing wrong with it, in the order path, id, method, token,
// body; the paths the HTTP layer serves itself are unknown to the Api.
TEST_F(Requests, RefusalsComeInTheirOrderWithTheirTexts) {
  // Most cases carry several faults at once, and the expected answer shows which check comes
  // first. PUT /contacts/7 has neither a token nor a readable body and still gets 405, so the
  // method is judged before both.
  struct Case {
    std::string method, target, token, body;
    unsigned status;
    std::string error;
  };
  const std::string bad = "not-a-token";
  // A missing token and an unknown one get this same text and status, so the cases below use both.
  const std::string signIn = "Войдите заново: сеанс не найден или завершён";
  // The faults are peeled off from the outside in: "/contacts/abc" fails on its id, "GET /tasks"
  // on its method although the token is bad too, and the last case, with a good path, method and
  // token, is left with only its broken JSON to be refused for.
  const std::vector<Case> cases = {
      {"GET", "/nothing", "", "{", 404, "Нет такого адреса"},
      {"GET", "/events", alice.token, "", 404, "Нет такого адреса"},
      {"POST", "/tasks/" + task + "/attachments?name=a", alice.token, "", 404, "Нет такого адреса"},
      {"GET", "/attachments/x", alice.token, "", 404, "Нет такого адреса"},
      {"GET", "/contacts/abc", "", "{", 404, "Друг не найден"},
      {"POST", "/contacts/1x/accept", "", "{", 404, "Друг не найден"},
      {"PUT", "/contacts/7", "", "{", 405, "Этот адрес не принимает запрос PUT"},
      {"GET", "/tasks", bad, "{", 405, "Этот адрес не принимает запрос GET"},
      {"POST", "/tasks/" + task + "/comments", "", "{", 401, signIn},
      {"POST", "/tasks", bad, "{", 401, signIn},
      {"GET", "/sync", bad, "", 401, signIn},
      {"POST", "/tasks/" + task + "/comments", alice.token, "{", 400, "Запрос не читается: ожидается JSON"},
  };
  const std::string before = picture({&alice, &bob});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Reply reply = call(c.method, c.target, c.token, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.error(), c.error);
  }
  EXPECT_EQ(picture({&alice, &bob}), before);
}

// "\u0000" in any text that is kept or looked up: the same 400 on both engines, before the store
// (PostgreSQL's text cannot hold the byte, and reaching it would be a 500 there).
TEST_F(Requests, ANulInsideATextIsRefusedOnEveryEngine) {
  const std::string nul = "a\\u0000b";
  // A valid invitation, so registrations below fail for their NUL and not for the code. It must
  // outlive those refusals, because the successful registration after the loop uses it again.
  const std::string invite = api_->makeInvite(7);
  // A contact alice really has: with an unknown id the PATCH could be refused for the id before
  // its folder text is looked at.
  const std::string contact = std::to_string(sync(alice).contacts.at(0).id);
  struct Case {
    std::string method, target, body;
  };
  // Each case puts the NUL into a single member and keeps the others valid, so a field that lacks
  // the check fails under its own trace.
  const std::vector<Case> cases = {
      {"POST", "/register", R"({"invite":")" + invite + R"(","username":")" + nul + R"(","password":"correct horse"})"},
      {"POST", "/register",
       R"({"invite":")" + invite + R"(","username":"vera","display_name":")" + nul + R"(","password":"correct horse"})"},
      {"POST", "/register",
       R"({"invite":")" + invite + R"(","username":"vera","password":"correct horse","device":")" + nul + R"("})"},
      {"POST", "/register", R"({"invite":")" + nul + R"(","username":"vera","password":"correct horse"})"},
      {"POST", "/login", R"({"username":")" + nul + R"(","password":"correct horse"})"},
      {"POST", "/contacts", R"({"friend_id":")" + nul + R"("})"},
      {"PATCH", "/contacts/" + contact, R"({"folder":")" + nul + R"("})"},
      {"POST", "/tasks", R"({"assignee":")" + bob.user.friend_id + R"(","title":")" + nul + R"("})"},
      {"POST", "/tasks", R"({"assignee":")" + bob.user.friend_id + R"(","title":"x","notes":")" + nul + R"("})"},
      {"PATCH", "/tasks/" + task, R"({"title":")" + nul + R"("})"},
      {"PATCH", "/tasks/" + task, R"({"notes":")" + nul + R"("})"},
      {"POST", "/tasks/" + task + "/comments", R"({"comment":")" + nul + R"("})"},
      {"POST", "/tasks/" + task + "/decline", R"({"comment":")" + nul + R"("})"},
  };
  const std::string before = picture({&alice, &bob});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    // The task is assigned to bob, so declining it is sent with his token; the NUL is then what is
    // wrong with that request, not who sends it.
    const Reply reply = call(c.method, c.target, c.target == "/tasks/" + task + "/decline" ? bob.token : alice.token,
                             c.body);
    EXPECT_EQ(reply.status, 400u) << reply.body;
    // The status alone would not do, since broken JSON is a 400 as well. Looking for the phrase
    // tells the two apart and leaves the wording around it free.
    EXPECT_NE(reply.error().find("нулевой символ"), std::string::npos) << reply.body;
  }
  EXPECT_EQ(picture({&alice, &bob}), before);
  // A password is only hashed, never kept as sent: one with a NUL still registers and signs in.
  const std::string password = "correct\\u0000horse";
  EXPECT_EQ(call("POST", "/register", "",
                 R"({"invite":")" + invite + R"(","username":"vera","password":")" + password + R"("})")
                .status,
            201u);
  EXPECT_EQ(call("POST", "/login", "", R"({"username":"vera","password":")" + password + R"("})").status, 200u);
  // The part before the NUL must not be enough. If the password were hashed as a C string it would
  // end at the NUL, and "correct" would sign in.
  EXPECT_EQ(call("POST", "/login", "", R"({"username":"vera","password":"correct"})").status, 401u);
}

// The body is compared as a whole, so a further member or a changed spacing fails here too. The id
// of 32 zeros belongs to no task in this fixture.
TEST_F(Requests, ErrorBodiesAreTheClientsErrorObject) {
  const Reply r = call("GET", "/tasks/" + std::string(32, '0'), alice.token);
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, R"({"error":"Задача не найдена"})");
  EXPECT_EQ(Api::unauthorized().status, 401u);
  EXPECT_EQ(fromJson<InviteResponse>(json::parse(R"({"code":"a","expires_at":"b"})")).code, "a");
}

// The accepted side of the limit whose refused side is the 413 case above; together they catch a
// comparison that is off by one.
TEST_F(Requests, AJsonBodyOfExactlyOneMebibyteIsRead) {
  std::string body = R"({"comment":")";
  // The opening {"comment":" takes 12 bytes and the closing quote and brace take 2, so the filler
  // is the limit less 14. body.size() is read before anything is appended, so it is still 12 here.
  body += std::string(Api::maxJsonBody - body.size() - 2, 'a') + "\"}";
  // Fatal on purpose: with a body of another size the 200 below would say nothing about the limit.
  ASSERT_EQ(body.size(), Api::maxJsonBody);
  EXPECT_EQ(call("POST", "/tasks/" + task + "/comments", bob.token, body).status, 200u);
}

}  // namespace
}  // namespace murvel::server::testing
