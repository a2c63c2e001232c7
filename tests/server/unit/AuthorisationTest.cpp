// Refusals: without a token, with a forged one, as a stranger to a task or file, as the wrong
// party, or in the wrong state. Each refusal has its status, a Russian text, and leaves the data
// exactly as it was (the whole picture, every person's sync and every task's history, compared).
#include "ServiceFixture.h"

#include <filesystem>
#include <set>
#include <vector>

namespace murvel::server::testing {
namespace {

class Authorisation : public ServiceFixture {
 protected:
  void SetUp() override {
    alice = registerPerson("alice");
    bob = registerPerson("bob");
    carol = registerPerson("carol");
    dave = registerPerson("dave");
    befriend(alice, bob);
    befriend(carol, dave);
    task = createTask(alice, bob).id;
    file = attach(alice, task, "plan.txt", "секрет").id;
    aliceContact = std::to_string(sync(alice).contacts.at(0).id);
  }

  std::set<std::string> files() const { return storedContents(); }

  Person alice, bob, carol, dave;
  std::string task, file, aliceContact;
};

struct Request {
  std::string method, target, body;
};

TEST_F(Authorisation, EveryEndpointWantsAValidToken) {
  const std::vector<Request> endpoints = {
      {"POST", "/logout", ""},
      {"GET", "/sync?after=0", ""},
      {"POST", "/contacts", R"({"friend_id":"AAAA-AAAA"})"},
      {"POST", "/contacts/" + aliceContact + "/accept", ""},
      {"PATCH", "/contacts/" + aliceContact, R"({"folder":"x"})"},
      {"DELETE", "/contacts/" + aliceContact, ""},
      {"POST", "/invites", R"({"days":3})"},
      {"POST", "/tasks", R"({"assignee":"x","title":"t","notes":"","deadline_has_time":false})"},
      {"GET", "/tasks/" + task, ""},
      {"PATCH", "/tasks/" + task, R"({"title":"x"})"},
      {"DELETE", "/tasks/" + task, ""},
      {"POST", "/tasks/" + task + "/accept", R"({"comment":""})"},
      {"POST", "/tasks/" + task + "/comments", R"({"comment":"x"})"},
      // Bodies refused with a valid token are still a 401 without one: the token comes first.
      {"POST", "/tasks", R"({"assignee":"x"})"},
      {"POST", "/tasks", "{"},
      {"POST", "/tasks/" + task + "/done", std::string(Api::maxJsonBody + 1, ' ')},
  };
  const std::string before = picture({&alice, &bob, &carol});
  for (const std::string& token : std::vector<std::string>{"", "mv_forged", alice.token + "x", "Bearer " + alice.token}) {
    for (const Request& r : endpoints) {
      SCOPED_TRACE(r.method + " " + r.target + " with token '" + token + "'");
      const Reply reply = call(r.method, r.target, token, r.body);
      EXPECT_EQ(reply.status, 401u) << reply.body;
      EXPECT_FALSE(reply.error().empty());
    }
  }
  EXPECT_FALSE(api_->authenticate(""));
  EXPECT_FALSE(api_->authenticate("mv_forged"));
  EXPECT_EQ(picture({&alice, &bob, &carol}), before);
}

TEST_F(Authorisation, OtherPeoplesThingsAreRefusedAndNothingChanges) {
  struct Case {
    const Person* who;
    Request request;
    unsigned status;
  };
  const std::vector<Case> cases = {
      // A stranger sees nothing of the task, the file or the contact: 404, as if none existed.
      {&carol, {"GET", "/tasks/" + task, ""}, 404},
      {&carol, {"PATCH", "/tasks/" + task, R"({"title":"мой"})"}, 404},
      {&carol, {"DELETE", "/tasks/" + task, ""}, 404},
      {&carol, {"POST", "/tasks/" + task + "/accept", R"({"comment":""})"}, 404},
      {&carol, {"POST", "/tasks/" + task + "/reopen", R"({"comment":""})"}, 404},
      {&carol, {"POST", "/tasks/" + task + "/comments", R"({"comment":"привет"})"}, 404},
      {&carol, {"POST", "/contacts/" + aliceContact + "/accept", ""}, 404},
      {&carol, {"PATCH", "/contacts/" + aliceContact, R"({"allow_their_tasks":true})"}, 404},
      {&carol, {"DELETE", "/contacts/" + aliceContact, ""}, 404},
      // Tasks go only to active friends, never to oneself.
      {&carol, {"POST", "/tasks", R"({"assignee":")" + alice.user.friend_id + R"(","title":"t","notes":"","deadline_has_time":false})"}, 403},
      {&alice, {"POST", "/tasks", R"({"assignee":")" + alice.user.friend_id + R"(","title":"t","notes":"","deadline_has_time":false})"}, 400},
      {&alice, {"POST", "/tasks", R"({"assignee":"ZZZZ-ZZZZ","title":"t","notes":"","deadline_has_time":false})"}, 403},
      // The assignee may not edit or delete; the creator may not act for the assignee.
      {&bob, {"PATCH", "/tasks/" + task, R"({"title":"другое"})"}, 403},
      {&bob, {"DELETE", "/tasks/" + task, ""}, 403},
      {&bob, {"POST", "/tasks/" + task + "/confirm", R"({"comment":""})"}, 409},
      {&alice, {"POST", "/tasks/" + task + "/accept", R"({"comment":""})"}, 409},
      {&bob, {"POST", "/tasks/" + task + "/done", R"({"comment":""})"}, 409},
      // Ids that are not ids.
      {&alice, {"GET", "/tasks/..", ""}, 404},
      {&alice, {"GET", "/tasks/" + file, ""}, 404},
      {&alice, {"POST", "/contacts/-1/accept", ""}, 404},
      {&alice, {"DELETE", "/contacts/99999999999999999999", ""}, 404},
  };
  const std::string before = picture({&alice, &bob, &carol, &dave});
  const auto filesBefore = files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who->user.username + ": " + c.request.method + " " + c.request.target);
    const Reply reply = call(c.request.method, c.request.target, c.who->token, c.request.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_FALSE(reply.error().empty());
    EXPECT_EQ(picture({&alice, &bob, &carol, &dave}), before);
  }
  EXPECT_EQ(files(), filesBefore);
}

TEST_F(Authorisation, TransfersOnlyForTheParties) {
  const auto carolId = *api_->authenticate(carol.token);
  const auto bobId = *api_->authenticate(bob.token);
  const std::string before = picture({&alice, &bob, &carol});
  const auto filesBefore = files();

  EXPECT_EQ(api_->checkUpload(carolId, task, "x.txt").status, 404u);
  for (const std::string& id : std::vector<std::string>{file, "../murvel.db", "..", ""}) {
    SCOPED_TRACE(id);
    const auto download = api_->openDownload(carolId, id);
    ASSERT_TRUE(std::holds_alternative<ApiReply>(download));
    EXPECT_EQ(std::get<ApiReply>(download).status, 404u);
  }
  EXPECT_EQ(api_->checkUpload(bobId, "../../etc", "x.txt").status, 404u);
  EXPECT_TRUE(std::holds_alternative<ApiReply>(api_->openDownload(bobId, "../murvel.db")));

  // A stranger's completed upload is refused as well, and its bytes do not stay behind.
  const auto temp = api_->newUploadTemp();
  EXPECT_EQ(api_->commitUpload(carolId, task, "x.txt", "text/plain", temp, 0).status, 404u);
  EXPECT_FALSE(std::filesystem::exists(temp));

  EXPECT_EQ(picture({&alice, &bob, &carol}), before);
  EXPECT_EQ(files(), filesBefore);
  // The parties themselves get the file.
  EXPECT_TRUE(std::holds_alternative<Download>(api_->openDownload(bobId, file)));
}

}  // namespace
}  // namespace murvel::server::testing
