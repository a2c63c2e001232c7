// The life of a shared task, as a table: every action by each party in every state. The seven
// allowed moves change the state and append one history item; everything else is 409 and leaves
// the task exactly as it was.
#include "ServiceFixture.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace murvel::server::testing {
namespace {

class TaskLife : public FriendsWithTask {
 protected:
  // A new task from Alice to Bob, brought into `status` by the shortest way.
  RemoteTask taskIn(const std::string& status) {
    static const std::map<std::string, std::vector<std::pair<bool, std::string>>> paths = {
        // {by the creator?, action}
        {"pending", {}},
        {"accepted", {{false, "accept"}}},
        {"declined", {{false, "decline"}}},
        {"done", {{false, "accept"}, {false, "done"}}},
        {"confirmed", {{false, "accept"}, {false, "done"}, {true, "confirm"}}},
    };
    RemoteTask t = createTask(alice, bob);
    for (const auto& [byCreator, name] : paths.at(status)) t = action(byCreator ? alice : bob, t.id, name);
    EXPECT_EQ(t.status, status);
    return t;
  }
};

TEST_F(TaskLife, EveryActionByEachPartyInEveryState) {
  // (state, action, by the creator?) -> new state. Nothing else is allowed.
  const std::map<std::tuple<std::string, std::string, bool>, std::string> allowed = {
      {{"pending", "accept", false}, "accepted"},    {{"pending", "decline", false}, "declined"},
      {{"accepted", "done", false}, "done"},         {{"done", "confirm", true}, "confirmed"},
      {{"done", "reopen", true}, "accepted"},        {{"confirmed", "reopen", true}, "accepted"},
      {{"declined", "reopen", true}, "pending"},
  };
  for (const std::string state : {"pending", "accepted", "declined", "done", "confirmed"}) {
    for (const std::string name : {"accept", "decline", "done", "confirm", "reopen"}) {
      for (const bool byCreator : {true, false}) {
        SCOPED_TRACE(state + " " + name + (byCreator ? " by the creator" : " by the assignee"));
        const RemoteTask before = taskIn(state);
        const Person& who = byCreator ? alice : bob;
        const json::value full = ok("GET", "/tasks/" + before.id, who.token);
        const Reply r = call("POST", "/tasks/" + before.id + "/" + name, who.token, R"({"comment":"почему"})");
        const auto it = allowed.find({state, name, byCreator});
        if (it == allowed.end()) {
          EXPECT_EQ(r.status, 409u) << r.body;
          EXPECT_FALSE(r.error().empty());
          EXPECT_EQ(ok("GET", "/tasks/" + before.id, who.token), full);
          continue;
        }
        ASSERT_EQ(r.status, 200u) << r.body;
        const auto after = fromJson<RemoteTask>(r.json());
        EXPECT_EQ(after.status, it->second);
        EXPECT_GT(after.seq, before.seq);
        // The reply is the task as a sync shows it; the appended item is read with the task.
        EXPECT_FALSE(after.history);
        const auto stored = fromJson<RemoteTask>(ok("GET", "/tasks/" + before.id, who.token));
        EXPECT_EQ(stored.seq, after.seq);
        ASSERT_TRUE(stored.history);
        ASSERT_FALSE(stored.history->empty());
        const RemoteHistoryItem& last = stored.history->back();
        EXPECT_EQ(last.seq, after.seq);
        ASSERT_TRUE(last.actor);
        EXPECT_EQ(last.actor->id, who.user.id);
        EXPECT_EQ(last.text, std::optional<std::string>("почему"));
      }
    }
  }
}

TEST_F(TaskLife, ActionsFillAndClearTheirFields) {
  RemoteTask t = createTask(alice, bob);
  t = action(bob, t.id, "decline", "нет времени");
  EXPECT_EQ(t.decline_reason, std::optional<std::string>("нет времени"));
  t = action(alice, t.id, "reopen");
  EXPECT_EQ(t.status, "pending");
  EXPECT_FALSE(t.decline_reason);

  t = action(bob, t.id, "accept");
  EXPECT_TRUE(t.accepted_at);
  t = action(bob, t.id, "done", "готово");
  EXPECT_EQ(t.close_comment, std::optional<std::string>("готово"));
  EXPECT_TRUE(t.done_at);
  t = action(alice, t.id, "confirm");
  EXPECT_TRUE(t.confirmed_at);
  t = action(alice, t.id, "reopen");
  EXPECT_EQ(t.status, "accepted");
  EXPECT_TRUE(t.accepted_at);
  EXPECT_FALSE(t.done_at);
  EXPECT_FALSE(t.confirmed_at);
  EXPECT_FALSE(t.close_comment);

  // An empty comment is no comment: nothing appears as a reason or in the history.
  t = action(bob, t.id, "done", "");
  EXPECT_FALSE(t.close_comment);
  EXPECT_FALSE(fromJson<RemoteTask>(ok("GET", "/tasks/" + t.id, bob.token)).history->back().text);
}

TEST_F(TaskLife, ChangesAppendToTheHistoryAndRepliesMatchWhatIsStored) {
  // A new task's reply is built from the rows just written: it must be what a read gives.
  RemoteTask created = createTask(alice, bob);
  EXPECT_EQ(created, fromJson<RemoteTask>(ok("GET", "/tasks/" + created.id, alice.token)));
  ASSERT_TRUE(created.history);
  ASSERT_EQ(created.history->size(), 1u);

  // Many rounds later every earlier item is still there as it was, and each round added two.
  action(bob, created.id, "accept");
  const auto early = *fromJson<RemoteTask>(ok("GET", "/tasks/" + created.id, alice.token)).history;
  const int rounds = 40;
  RemoteTask t;
  for (int i = 0; i < rounds; ++i) {
    action(bob, created.id, "done", "раз " + std::to_string(i));
    t = action(alice, created.id, "reopen");
  }
  // Apart from the history, an action's reply is the stored task as its actor sees it.
  RemoteTask stored = fromJson<RemoteTask>(ok("GET", "/tasks/" + created.id, alice.token));
  ASSERT_TRUE(stored.history);
  ASSERT_EQ(stored.history->size(), early.size() + 2 * rounds);
  EXPECT_TRUE(std::equal(early.begin(), early.end(), stored.history->begin()));
  EXPECT_EQ((*stored.history)[early.size() + 2 * (rounds - 1)].text, std::optional<std::string>("раз 39"));
  stored.history.reset();
  EXPECT_EQ(t, stored);

  // An edit's reply likewise.
  const auto edited = fromJson<RemoteTask>(ok("PATCH", "/tasks/" + created.id, alice.token, {{"notes", "ржаной"}}));
  stored = fromJson<RemoteTask>(ok("GET", "/tasks/" + created.id, alice.token));
  EXPECT_EQ(stored.history->back().kind, "изменена");
  stored.history.reset();
  EXPECT_EQ(edited, stored);
}

TEST_F(TaskLife, CommentsEditsAndDeletionAreHistory) {
  RemoteTask t = createTask(alice, bob);
  ok("POST", "/tasks/" + t.id + "/comments", bob.token, {{"comment", "Какой хлеб?"}});
  t = fromJson<RemoteTask>(ok("PATCH", "/tasks/" + t.id, alice.token, {{"title", "Купить чёрный хлеб"}}));
  EXPECT_EQ(t.title, "Купить чёрный хлеб");
  ok("DELETE", "/tasks/" + t.id, alice.token);
  t = fromJson<RemoteTask>(ok("GET", "/tasks/" + t.id, bob.token));
  EXPECT_TRUE(t.deleted);
  ASSERT_EQ(t.history->size(), 4u);
  std::int64_t previous = 0;
  for (const RemoteHistoryItem& h : *t.history) {
    EXPECT_GT(h.seq, previous);
    previous = h.seq;
  }
  EXPECT_EQ((*t.history)[1].text, std::optional<std::string>("Какой хлеб?"));
  EXPECT_EQ((*t.history)[1].actor->id, bob.user.id);
  EXPECT_EQ(t.seq, t.history->back().seq);

  // A tombstone takes no more actions, comments or edits; deleting it again is no change.
  const std::string picture0 = picture({&alice, &bob});
  EXPECT_EQ(call("POST", "/tasks/" + t.id + "/accept", bob.token, R"({"comment":""})").status, 409u);
  EXPECT_EQ(call("POST", "/tasks/" + t.id + "/comments", bob.token, R"({"comment":"эй"})").status, 409u);
  EXPECT_EQ(call("PATCH", "/tasks/" + t.id, alice.token, R"({"title":"x"})").status, 409u);
  EXPECT_EQ(call("DELETE", "/tasks/" + t.id, alice.token).status, 200u);
  EXPECT_EQ(picture({&alice, &bob}), picture0);
}

}  // namespace
}  // namespace murvel::server::testing
