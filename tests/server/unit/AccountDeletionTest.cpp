// Leaving: a person deletes their own account with their password, or the operator deletes it by
// name. Sessions, friendships on both sides, the tasks they share and the files go in one step;
// friends learn of it through their next sync.
#include "ServiceFixture.h"

#include "core/text/JsonWriters.h"

#include <algorithm>
#include <filesystem>

namespace murvel::server::testing {
namespace {

// Adds Carol, a friend of both Alice and Bob, so that Alice's leaving can be checked on two
// friends and on a task that never involved her.
class AccountDeletion : public FriendsWithTask {
 protected:
  void SetUp() override {
    FriendsWithTask::SetUp();
    carol = registerPerson("carol");
    befriend(carol, alice);
    befriend(carol, bob);
    fromCarol = createTask(carol, alice, "от Карины").id;
    untouched = createTask(bob, carol, "между другими").id;
    // `file` hangs on a task of Alice's and has to go with her; `kept` hangs on the task between
    // Bob and Carol and has to stay.
    file = attach(bob, task, "отчёт.txt", "данные").id;
    kept = attach(carol, untouched, "их.txt", "чужое").id;
  }
  // The pointer leads into `s`: on a temporary response, use it only within the same expression.
  static const RemoteTask* find(const SyncResponse& s, const std::string& id) {
    const auto it = std::find_if(s.tasks.begin(), s.tasks.end(), [&](const RemoteTask& t) { return t.id == id; });
    return it == s.tasks.end() ? nullptr : &*it;
  }
  static bool knows(const SyncResponse& s, std::int64_t user) {
    return std::any_of(s.contacts.begin(), s.contacts.end(),
                       [&](const RemoteContact& c) { return c.user && c.user->id == user; });
  }
  Reply remove(const Person& who, const std::string& password) {
    return call("DELETE", "/account", who.token, json::compact(json::object{{"password", password}}));
  }

  /// What everyone else sees after Alice left.
  void expectAliceGone(std::int64_t seqBefore) {
    for (const Person* friendOf : {&bob, &carol}) {
      const SyncResponse full = sync(*friendOf);
      EXPECT_FALSE(knows(full, alice.user.id));
      // A full sync shows the present state, while one from seqBefore must also report what
      // vanished since, so the tombstone is looked for in the delta. Bob shared `task` with Alice,
      // Carol shared `fromCarol`.
      const SyncResponse delta = sync(*friendOf, seqBefore);
      const RemoteTask* shared = find(delta, friendOf == &bob ? task : fromCarol);
      ASSERT_NE(shared, nullptr) << "a friend's sync after the change carries the tombstone";
      EXPECT_TRUE(shared->deleted);
      EXPECT_TRUE(shared->attachments.empty());
    }
    EXPECT_FALSE(find(sync(bob, seqBefore), untouched)) << "tasks between others do not change";
    EXPECT_TRUE(knows(sync(bob), carol.user.id));
    // Contents are listed by attachment id, so this one comparison proves both that `file` is gone
    // and that `kept` survived.
    EXPECT_EQ(storedContents(), std::set<std::string>{kept});

    // Each way back is tried: the old session, the old password and the old friend code.
    EXPECT_EQ(call("GET", "/sync?after=0", alice.token).status, 401u);
    const json::object login{{"username", "alice"}, {"password", "correct horse"}, {"device", "d"}};
    EXPECT_EQ(call("POST", "/login", "", json::compact(login)).status, 401u);
    EXPECT_EQ(call("POST", "/contacts", bob.token, json::compact(json::object{{"friend_id", alice.user.friend_id}})).status,
              404u);
    // The name is free again, for somebody new.
    const Person next = registerPerson("alice", "another horse");
    // A new id and an empty sync show that whoever takes the name inherits nothing from its former
    // owner.
    EXPECT_NE(next.user.id, alice.user.id);
    EXPECT_TRUE(sync(next).tasks.empty());
  }

  Person carol;
  std::string fromCarol, untouched, file, kept;
};

TEST_F(AccountDeletion, ARefusalChangesNothing) {
  const std::string before = picture({&alice, &bob, &carol});
  struct Case {
    std::string token, body;
    unsigned status;
  };
  // The right password does not help without a valid session: both such cases give 401. With
  // Alice's session, a wrong password gives 403 and a missing one 400.
  const Case cases[] = {
      {alice.token, R"({"password":"wrong horse"})", 403},
      {alice.token, R"({})", 400},
      {"", R"({"password":"correct horse"})", 401},
      {"mv_not-a-session", R"({"password":"correct horse"})", 401},
  };
  for (const Case& c : cases) EXPECT_EQ(call("DELETE", "/account", c.token, c.body).status, c.status) << c.body;
  EXPECT_EQ(call("POST", "/account", alice.token, R"({"password":"correct horse"})").status, 405u);
  // The picture taken before the refusals must match for all three people; the stored file is
  // checked separately below.
  EXPECT_EQ(picture({&alice, &bob, &carol}), before);
  EXPECT_TRUE(storedContents().contains(file));
}

TEST_F(AccountDeletion, APersonDeletesTheirOwnAccount) {
  // Read before the deletion: a delta asked from a later number could miss the tombstones that
  // expectAliceGone looks for.
  const std::int64_t seqBefore = api_->currentSeq();
  std::vector<std::int64_t> told;
  // Each call of the sink replaces `told`, so it holds the users named by the latest change.
  api_->setChangeSink([&](const std::vector<std::int64_t>& users, std::int64_t) { told = users; });
  const Reply done = remove(alice, "correct horse");
  ASSERT_EQ(done.status, 200u) << done.body;
  // Each friend is searched for, so neither the order of the list nor further recipients matter.
  for (const std::int64_t user : {bob.user.id, carol.user.id})
    EXPECT_NE(std::find(told.begin(), told.end(), user), told.end()) << "friends' streams hear of it";
  expectAliceGone(seqBefore);
}

TEST_F(AccountDeletion, TheOperatorDeletesByName) {
  const std::int64_t seqBefore = api_->currentSeq();
  EXPECT_FALSE(api_->deleteUser("nobody"));
  // The name is matched without its outer spaces and whatever its case, so " ALICE " finds
  // "alice"; an unknown name only returns false.
  EXPECT_TRUE(api_->deleteUser(" ALICE "));
  expectAliceGone(seqBefore);
}

TEST_F(AccountDeletion, PasswordGuessesAreSlowedDown) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(remove(alice, "guess " + std::to_string(i)).status, 403u);
  // After five wrong guesses even the right password gets 429, and the token still authenticates
  // because the account was not deleted.
  EXPECT_EQ(remove(alice, "correct horse").status, 429u);
  EXPECT_EQ(api_->authenticate(alice.token), alice.user.id);
}

}  // namespace
}  // namespace murvel::server::testing
