// Friendships: a request is pending on both sides and incoming only on the asked side; only the
// asked side accepts; each side sets its own folder and whether the friend may give it tasks;
// removing ends both sides. Every change reaches both people's change streams.
#include "ServiceFixture.h"

#include "core/text/JsonWriters.h"

#include <mutex>
#include <set>

namespace murvel::server::testing {
namespace {

// Drives friendships through the service's requests with three people, then checks two things:
// what each person's own sync shows, and which user ids each change was announced to. Tests act as
// one person and read the result as another, since the same friendship looks different from each
// side. Carol is the outsider, or the friend not involved, who must see and hear nothing.
class Friends : public ServiceFixture {
 protected:
  void SetUp() override {
    alice = registerPerson("alice");
    bob = registerPerson("bob");
    carol = registerPerson("carol");
    // Set after the registrations, so the log holds only what is announced from here on. The ids
    // go into a set, which makes later comparisons independent of their order and of repeats.
    api_->setChangeSink([this](const std::vector<std::int64_t>& users, std::int64_t seq) {
      std::lock_guard lock(mutex);
      heard.emplace_back(std::set<std::int64_t>(users.begin(), users.end()), seq);
    });
  }
  RemoteContact onlyContact(const Person& p) {
    const auto contacts = sync(p).contacts;
    EXPECT_EQ(contacts.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty list must not be indexed; the blank contact
    // lets the caller's own checks fail instead.
    return contacts.empty() ? RemoteContact{} : contacts[0];
  }
  std::string contactPath(const RemoteContact& c) { return "/contacts/" + std::to_string(c.id); }

  Person alice, bob, carol;
  std::mutex mutex;
  std::vector<std::pair<std::set<std::int64_t>, std::int64_t>> heard;
};

TEST_F(Friends, RequestAcceptAllowAndRemove) {
  const auto asked = fromJson<ContactWrap>(ok("POST", "/contacts", alice.token, {{"friend_id", bob.user.friend_id}}));
  EXPECT_EQ(asked.contact.status, "pending");
  EXPECT_FALSE(asked.contact.incoming_request);
  EXPECT_FALSE(asked.contact.i_can_assign);
  const RemoteContact atBob = onlyContact(bob);
  EXPECT_TRUE(atBob.incoming_request);
  EXPECT_EQ(atBob.user, std::optional<RemoteUser>(alice.user));
  EXPECT_TRUE(sync(carol).contacts.empty());

  // No tasks before the friendship holds; the asker cannot accept for the asked.
  EXPECT_EQ(call("POST", "/tasks", alice.token,
                 json::compact(json::object{{"assignee", bob.user.friend_id}, {"title", "t"}, {"notes", ""}}))
                .status,
            403u);
  // Alice uses the contact from her own reply, so this is refused for the state of the request on
  // her side: 409, not the 403 of a forbidden task.
  EXPECT_EQ(call("POST", contactPath(asked.contact) + "/accept", alice.token).status, 409u);

  const auto accepted = fromJson<ContactWrap>(ok("POST", contactPath(atBob) + "/accept", bob.token));
  EXPECT_TRUE(accepted.contact.isActive());
  EXPECT_FALSE(accepted.contact.incoming_request);
  EXPECT_TRUE(accepted.contact.i_can_assign);
  EXPECT_TRUE(onlyContact(alice).isActive());
  EXPECT_TRUE(onlyContact(alice).i_can_assign);

  // Bob stops Alice's tasks: her i_can_assign, his they_can_assign.
  const auto closed = fromJson<ContactWrap>(
      ok("PATCH", contactPath(atBob), bob.token, {{"allow_their_tasks", false}, {"folder", "Работа"}}));
  EXPECT_FALSE(closed.contact.they_can_assign);
  EXPECT_EQ(closed.contact.folder, "Работа");
  EXPECT_FALSE(onlyContact(alice).i_can_assign);
  // The permission is kept per direction: Bob's refusal leaves his own right to give Alice tasks
  // untouched.
  EXPECT_TRUE(onlyContact(alice).they_can_assign);
  const Reply refused = call("POST", "/tasks", alice.token,
                             json::compact(json::object{{"assignee", bob.user.friend_id}, {"title", "t"}}));
  EXPECT_EQ(refused.status, 403u);
  createTask(bob, alice);  // the other way round still works

  ok("DELETE", contactPath(onlyContact(alice)), alice.token);
  EXPECT_TRUE(sync(alice).contacts.empty());
  EXPECT_TRUE(sync(bob).contacts.empty());
  // The one task is Bob's to Alice; both of Alice's attempts were refused and left none.
  EXPECT_EQ(sync(alice).tasks.size(), 1u);  // the tasks stay with their parties

  // Taken only after the last request: the sink locks the same mutex, so announcing a change while
  // it is held here would block.
  std::lock_guard lock(mutex);
  ASSERT_FALSE(heard.empty());
  for (const auto& [users, seq] : heard) {
    EXPECT_TRUE(users.contains(alice.user.id) && users.contains(bob.user.id));
    EXPECT_FALSE(users.contains(carol.user.id));
  }
  // The removal was announced with the newest sequence number, so no later change went untold.
  EXPECT_EQ(heard.back().second, api_->currentSeq());
}

TEST_F(Friends, AskingBackIsAcceptingAndAskingAgainChangesNothing) {
  ok("POST", "/contacts", alice.token, {{"friend_id", bob.user.friend_id}});
  const std::string before = picture({&alice, &bob});
  const std::size_t heardBefore = heard.size();
  // The spaces around the id must be ignored for this to count as the same request.
  ok("POST", "/contacts", alice.token, {{"friend_id", " " + bob.user.friend_id + " "}});
  EXPECT_EQ(picture({&alice, &bob}), before);
  EXPECT_EQ(heard.size(), heardBefore);

  const auto back = fromJson<ContactWrap>(ok("POST", "/contacts", bob.token, {{"friend_id", alice.user.friend_id}}));
  EXPECT_TRUE(back.contact.isActive());
  EXPECT_TRUE(onlyContact(alice).isActive());

  // Asking oneself is a bad request, 400; an id that belongs to nobody is 404.
  EXPECT_EQ(call("POST", "/contacts", alice.token, json::compact(json::object{{"friend_id", alice.user.friend_id}})).status,
            400u);
  EXPECT_EQ(call("POST", "/contacts", alice.token, R"({"friend_id":"0000-0000"})").status, 404u);
}

TEST_F(Friends, TaskChangesReachBothPartiesAndNobodyElse) {
  befriend(alice, bob);
  befriend(alice, carol);
  const RemoteTask t = createTask(alice, bob);
  // Drops the news of the two friendships and the new task, leaving just the three changes below:
  // accept, comment and attachment.
  heard.clear();
  action(bob, t.id, "accept");
  ok("POST", "/tasks/" + t.id + "/comments", bob.token, {{"comment", "ok"}});
  attach(alice, t.id, "a.txt", "a");
  EXPECT_EQ(call("POST", "/tasks/" + t.id + "/confirm", alice.token, "{}").status, 409u);  // refused: no news
  std::lock_guard lock(mutex);
  // ASSERT, because the entries 0 to 2 are indexed below.
  ASSERT_EQ(heard.size(), 3u);
  for (const auto& [users, seq] : heard) {
    // Exact equality: Carol is Alice's friend too, yet is not told of a task she has no part in.
    EXPECT_EQ(users, (std::set<std::int64_t>{alice.user.id, bob.user.id}));
  }
  EXPECT_LT(heard[0].second, heard[1].second);
  EXPECT_LT(heard[1].second, heard[2].second);
}

}  // namespace
}  // namespace murvel::server::testing
