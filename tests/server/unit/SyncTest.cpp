// Synchronisation: one sequence for the whole service, `after` leaves out what a client has
// already seen (but never a tombstone it has not), contacts always come whole, and every record
// carries the fields computed for the one who asks.
#include "ServiceFixture.h"

#include <regex>

namespace murvel::server::testing {
namespace {

class Sync : public ServiceFixture {
 protected:
  void SetUp() override {
    alice = registerPerson("alice");
    bob = registerPerson("bob");
    carol = registerPerson("carol");
    befriend(alice, bob);
    befriend(alice, carol);
  }
  Person alice, bob, carol;
};

std::vector<std::string> ids(const SyncResponse& s) {
  std::vector<std::string> out;
  for (const RemoteTask& t : s.tasks) out.push_back(t.id);
  return out;
}

TEST_F(Sync, AfterLeavesOutWhatWasSeenButNotLaterChanges) {
  const RemoteTask one = createTask(alice, bob, "один");
  const RemoteTask two = createTask(alice, bob, "два");
  const SyncResponse first = sync(bob);
  EXPECT_EQ(ids(first), (std::vector<std::string>{one.id, two.id}));
  EXPECT_EQ(first.seq, api_->currentSeq());

  EXPECT_TRUE(sync(bob, first.seq).tasks.empty());
  EXPECT_EQ(sync(bob, first.seq).contacts.size(), 1u);  // contacts come whole every time

  action(bob, one.id, "accept");
  ok("DELETE", "/tasks/" + two.id, alice.token);
  const RemoteTask three = createTask(alice, carol, "три");  // not Bob's business
  const SyncResponse later = sync(bob, first.seq);
  EXPECT_EQ(ids(later), (std::vector<std::string>{one.id, two.id}));
  EXPECT_EQ(later.tasks[0].status, "accepted");
  EXPECT_TRUE(later.tasks[1].deleted);
  EXPECT_EQ(later.seq, three.seq);
  EXPECT_GT(later.tasks[1].seq, later.tasks[0].seq);

  // A comment is a change too: sync tells of it.
  ok("POST", "/tasks/" + one.id + "/comments", alice.token, {{"comment", "как дела?"}});
  EXPECT_EQ(ids(sync(bob, later.seq)), std::vector<std::string>{one.id});
}

TEST_F(Sync, FieldsAreComputedForTheOneWhoAsks) {
  ok("PATCH", "/contacts/" + std::to_string(sync(bob).contacts.at(0).id), bob.token, {{"folder", "Семья"}});
  const RemoteTask t = createTask(alice, bob);
  const RemoteTask forBob = sync(bob).tasks.at(0);
  const RemoteTask forAlice = sync(alice).tasks.at(0);
  EXPECT_EQ(forBob.direction, "incoming");
  EXPECT_EQ(forAlice.direction, "outgoing");
  EXPECT_EQ(forBob.counterpart, std::optional<RemoteUser>(alice.user));
  EXPECT_EQ(forAlice.counterpart, std::optional<RemoteUser>(bob.user));
  EXPECT_EQ(forBob.creator, std::optional<RemoteUser>(alice.user));
  EXPECT_EQ(forBob.assignee, std::optional<RemoteUser>(bob.user));
  EXPECT_EQ(forBob.folder, std::optional<std::string>("Семья"));
  EXPECT_FALSE(forAlice.folder);
  EXPECT_EQ(sync(bob).me, std::optional<RemoteUser>(bob.user));
  EXPECT_FALSE(forBob.history);  // sync sends no history; the task itself does
  EXPECT_TRUE(fromJson<RemoteTask>(ok("GET", "/tasks/" + t.id, bob.token)).history);
}

TEST_F(Sync, TimeStampsAndDeadlinesAreInTheFormsTheClientReads) {
  struct Case {
    std::optional<std::string> deadline;
    bool hasTime;
    std::optional<std::string> stored;
    bool storedHasTime;
  };
  const Case cases[] = {
      {"2025-03-01", false, "2025-03-01", false},
      {"2025-03-01", true, "2025-03-01", false},  // a day has no time of day, whatever the flag says
      {"2025-03-01T15:00:00+03:00", true, "2025-03-01T12:00:00Z", true},
      {"2025-03-01T15:00:00Z", true, "2025-03-01T15:00:00Z", true},
      {std::nullopt, false, std::nullopt, false},
  };
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline.value_or("none"));
    json::object body{{"assignee", bob.user.friend_id}, {"title", "t"}, {"notes", ""}, {"deadline_has_time", c.hasTime}};
    if (c.deadline) body["deadline"] = *c.deadline;
    RemoteTask t = fromJson<RemoteTask>(ok("POST", "/tasks", alice.token, body));
    EXPECT_EQ(t.deadline, c.stored);
    EXPECT_EQ(t.deadline_has_time, c.storedHasTime);
    action(bob, t.id, "accept");
    t = fromJson<RemoteTask>(ok("GET", "/tasks/" + t.id, bob.token));
    for (const std::string& s : {t.created_at, t.updated_at, *t.accepted_at, t.history->back().created_at}) {
      EXPECT_TRUE(std::regex_match(s, stamp)) << s;
    }
  }
  // An edit can clear the deadline with an empty text.
  const RemoteTask t = sync(alice).tasks.at(0);
  const auto edited = fromJson<RemoteTask>(ok("PATCH", "/tasks/" + t.id, alice.token, {{"deadline", ""}}));
  EXPECT_FALSE(edited.deadline);
}

}  // namespace
}  // namespace murvel::server::testing
