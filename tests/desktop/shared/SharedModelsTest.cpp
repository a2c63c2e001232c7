// The shared side's models and notices against synchronisations built by hand.
#include "desktop/shared/ChangeNotices.h"
#include "desktop/shared/FriendListModel.h"
#include "desktop/shared/SharedTaskModel.h"
#include "support/RemoteSamples.h"
#include "tools/shared/SharedLines.h"

#include <gtest/gtest.h>

#include <functional>

namespace murvel::desktop {
namespace {

using testing::sampleContact;
using testing::sampleTask;
using testing::sampleUser;

// Feeds hand-made synchronisation responses to the two list models and to the notice function, and
// compares the results with literal Russian texts. task() and syncOf() build the input, and ids()
// reads the row order back out of a model. The tasks built here share one counterpart, user 2,
// whose login is boris but whose shown name is "Анна 2", so that name is the title in the expected
// task notices.
RemoteTask task(const std::string& id, const std::string& direction, const std::string& status, bool deleted = false) {
  RemoteTask t = sampleTask(id, "Задача " + id);
  t.direction = direction;
  t.status = status;
  t.deleted = deleted;
  t.counterpart = sampleUser(2, "boris");
  return t;
}

// Both lists are taken by value and moved in, so each call yields an independent response and two
// calls with the same arguments can stand for "before" and "after". The signed-in user is user 1
// throughout.
SyncPtr syncOf(std::vector<RemoteTask> tasks, std::vector<RemoteContact> contacts = {}) {
  auto sync = std::make_shared<SyncResponse>();
  sync->me = sampleUser(1, "anna");
  sync->tasks = std::move(tasks);
  sync->contacts = std::move(contacts);
  return sync;
}

// Reads through index() and data() as a view would, so a wrong row count, order or IdRole shows up
// in the same comparison.
QStringList ids(const SharedTaskModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out << model.index(row).data(SharedTaskModel::IdRole).toString();
  return out;
}

TEST(SharedTaskModelTest, SplitsByDirectionWaitingFirstWithoutDeleted) {
  // The input order is deliberately unlike the expected one: the closed incoming task comes first
  // and the outgoing task that waits for nobody here precedes the finished one, so a model that
  // kept the input order would fail for both directions.
  const SyncPtr sync = syncOf({
      task("in-closed", "incoming", "confirmed"),
      task("out-pending", "outgoing", "pending"),
      task("in-new", "incoming", "pending"),
      task("in-gone", "incoming", "pending", true),
      task("out-done", "outgoing", "done"),
      task("in-work", "incoming", "accepted"),
  });
  // The constructor flag picks the direction: true keeps "incoming", false keeps "outgoing". Both
  // models are given the same response and must divide it between them.
  SharedTaskModel toMe(true), fromMe(false);
  toMe.show(sync);
  fromMe.show(sync);
  // Pending and accepted incoming tasks wait for me and keep their input order; the confirmed one
  // drops behind them.
  EXPECT_EQ(ids(toMe), (QStringList{"in-new", "in-work", "in-closed"}));
  // For a sender the waiting state is "done", which needs a confirmation, so it goes ahead of
  // "pending", where the other side has to move. That is why waiting() is 2 for the first model
  // and 1 for this one.
  EXPECT_EQ(ids(fromMe), (QStringList{"out-done", "out-pending"}));
  EXPECT_EQ(toMe.waiting(), 2);
  EXPECT_EQ(fromMe.waiting(), 1);
  EXPECT_EQ(toMe.rowOf("in-closed"), 2);
  // A deleted task has no row even though its status is still "pending", so a lookup by its id
  // gives -1.
  EXPECT_EQ(toMe.rowOf("in-gone"), -1);

  const QModelIndex first = toMe.index(0);
  // Row 0 of the model is element 2 of the response, "in-new", so the model's rows cannot be used
  // as indexes into sync->tasks.
  EXPECT_EQ(first.data().toString().toStdString(), sharedLine(sync->tasks[2]));
  EXPECT_EQ(first.data(SharedTaskModel::StatusTitleRole).toString(), "новая — примите");
  EXPECT_EQ(fromMe.index(0).data(SharedTaskModel::StatusTitleRole).toString(), "сделана — подтвердите");
  EXPECT_EQ(first.data(SharedTaskModel::CounterpartRole).toString(), "Анна 2");

  // A null response empties the model, and task() must then answer null for row 0 instead of
  // reaching into the old list.
  toMe.show(nullptr);
  EXPECT_EQ(toMe.rowCount(), 0);
  EXPECT_EQ(toMe.task(0), nullptr);
}

TEST(FriendListModelTest, ShowsMyIdAndEveryContactAsTheFriendsToolDoes) {
  // The first argument of sampleContact is the contact's id, the second picks the person: contact
  // 8 is person 3, shown as "Анна 3" with ID K7MQ-1003. Keeping the two numbers different reveals
  // a model that mixes them up.
  RemoteContact request = sampleContact(8, 3);
  request.incoming_request = true;
  RemoteContact invited = sampleContact(9, 4);
  invited.status = "invited";
  FriendListModel model;
  // Before the first show() there is no user, and the id is an empty string.
  EXPECT_EQ(model.myId(), QString());
  model.show(syncOf({}, {sampleContact(7, 2), request, invited}));
  EXPECT_EQ(model.myId(), "K7MQ-1001");
  ASSERT_EQ(model.rowCount(), 3);
  // The three rows cover the three wordings: an active friend with folder and permissions, a
  // request that came to me, and an invitation that is still unanswered.
  EXPECT_EQ(model.index(0).data().toString(),
            "Анна 2 (логин friend2, ID K7MQ-1002): папка «Друзья», ставить ему задачи: можно, он мне: можно");
  EXPECT_EQ(model.index(1).data().toString(), "Запрос в друзья от Анна 3 (ID K7MQ-1003) — подтвердить можно в приложении");
  EXPECT_TRUE(model.index(1).data(FriendListModel::IncomingRequestRole).toBool());
  EXPECT_EQ(model.index(2).data().toString(), "Анна 4 (логин friend4, ID K7MQ-1004): ждём подтверждения");
  EXPECT_EQ(model.index(2).data(FriendListModel::ContactIdRole).toLongLong(), 9);
}

TEST(ChangeNoticesTest, AnnouncesOnlyWhatTheOtherSideDid) {
  RemoteContact request = sampleContact(8, 3);
  request.incoming_request = true;
  const std::string boris = "Анна 2";
  // The "before" side has no contacts here, so anything in contactsAfter counts as newly arrived.
  struct Case {
    const char* what;
    std::vector<RemoteTask> before, after;
    std::vector<RemoteContact> contactsAfter;
    std::vector<ChangeNotice> expected;
  };
  // The status alone does not tell who acted; direction and previous status do. An incoming task
  // going from pending to accepted is my own doing and stays silent, while the same task going
  // from done to accepted was reopened by the sender and is announced. For an outgoing task it is
  // the reverse: pending to accepted is news, done to accepted is mine.
  const std::vector<Case> cases = {
      {"a new task for me", {}, {task("a", "incoming", "pending")}, {}, {{boris, "«Задача a»: новая — примите"}}},
      {"a task I sent is not news", {}, {task("a", "outgoing", "pending")}, {}, {}},
      {"they finished my task", {task("a", "outgoing", "accepted")}, {task("a", "outgoing", "done")}, {},
       {{boris, "«Задача a»: сделана — подтвердите"}}},
      {"they accepted", {task("a", "outgoing", "pending")}, {task("a", "outgoing", "accepted")}, {},
       {{boris, "«Задача a»: в работе"}}},
      {"they declined", {task("a", "outgoing", "pending")}, {task("a", "outgoing", "declined")}, {},
       {{boris, "«Задача a»: отклонена"}}},
      {"I reopened it myself", {task("a", "outgoing", "done")}, {task("a", "outgoing", "accepted")}, {}, {}},
      {"I accepted myself", {task("a", "incoming", "pending")}, {task("a", "incoming", "accepted")}, {}, {}},
      {"they confirmed", {task("a", "incoming", "done")}, {task("a", "incoming", "confirmed")}, {},
       {{boris, "«Задача a»: закрыта"}}},
      {"they reopened", {task("a", "incoming", "done")}, {task("a", "incoming", "accepted")}, {},
       {{boris, "«Задача a»: в работе"}}},
      {"they deleted it", {task("a", "incoming", "accepted")}, {task("a", "incoming", "accepted", true)}, {},
       {{boris, "«Задача a»: удалена"}}},
      {"nothing changed", {task("a", "incoming", "pending")}, {task("a", "incoming", "pending")}, {}, {}},
      {"a friend request", {}, {}, {request}, {{"Анна 3", "Запрос в друзья от Анна 3 (ID K7MQ-1003) — подтвердить можно в приложении"}}},
  };
  for (const Case& c : cases) {
    // The whole list is compared, so a surplus notice fails a case just as a missing one does.
    EXPECT_EQ(changeNotices(*syncOf(c.before), *syncOf(c.after, c.contactsAfter)), c.expected) << c.what;
  }
  // Stands outside the table because the request must be present on both sides, which a Case
  // cannot express.
  EXPECT_TRUE(changeNotices(*syncOf({}, {request}), *syncOf({}, {request})).empty()) << "a request already known";
}

}  // namespace
}  // namespace murvel::desktop
