// Friendships: two rows per pair, one for each side. A request is pending on both sides and
// incoming on the asked side; accepting makes both active; removing deletes both.
#include "server/service/RecordBuilder.h"
#include "server/service/Service.h"
#include "server/service/ServiceError.h"
#include "server/service/ServiceText.h"

namespace murvel::server {

namespace {

const char* const contactNotFound = "Друг не найден";

// Someone else's contact gets the same 404 as one that does not exist. The status is not looked
// at, so pending rows are returned too.
ContactRow ownContact(StoreTx& tx, std::int64_t user, std::int64_t contactId) {
  auto row = tx.contact(contactId);
  if (!row || row->owner != user) throw ServiceError(404, contactNotFound);
  return *row;
}

// Finds the mirror row by swapping owner and friend. Its absence breaks the two-row rule and is no
// mistake of the client, hence a logic_error, which ends as a 500 instead of a refusal.
ContactRow otherSide(StoreTx& tx, const ContactRow& mine) {
  auto row = tx.contactBetween(mine.friendUser, mine.owner);
  if (!row) throw std::logic_error("a friendship has only one side");
  return *row;
}

// Both rows get the same seq, so each side's change carries one number. mine is changed in place,
// because callers build their reply from it afterwards.
void makeActive(StoreTx& tx, ContactRow& mine, std::int64_t seq) {
  ContactRow theirs = otherSide(tx, mine);
  for (ContactRow* side : {&mine, &theirs}) {
    side->status = "active";
    side->incoming = false;
    side->seq = seq;
    tx.updateContact(*side);
  }
}

}  // namespace

RemoteContact Service::addFriend(std::int64_t user, const std::string& friendId) {
  RemoteContact reply;
  change([&](StoreTx& tx) -> Changed {
    const auto other = tx.userByFriendId(normaliseCode(friendId));
    if (!other) throw ServiceError(404, "Пользователь с таким ID не найден");
    if (other->id == user) throw ServiceError(400, "Нельзя добавить в друзья самого себя");
    // seq stays 0 unless a row is written below.
    Changed changed{{user, other->id}, 0};
    if (auto mine = tx.contactBetween(user, other->id)) {
      // Asking someone who has already asked me is saying yes; asking again changes nothing.
      if (mine->status != "active" && mine->incoming) {
        changed.seq = tx.nextSeq();
        makeActive(tx, *mine, changed.seq);
      }
      reply = RecordBuilder(tx, user).contact(*mine);
      return changed;
    }
    changed.seq = tx.nextSeq();
    ContactRow mine{0, user, other->id, "pending", false, true, "", changed.seq};
    // The row is built with id 0; the real id has to be set before the reply is made from it.
    mine.id = tx.insertContact(mine);
    // If user 3 asks user 7, the rows are 3→7 with incoming false and 7→3 with incoming true. Both
    // sides start out allowing tasks, which createTask honours only once the friendship is active.
    tx.insertContact(ContactRow{0, other->id, user, "pending", true, true, "", changed.seq});
    reply = RecordBuilder(tx, user).contact(mine);
    return changed;
  });
  return reply;
}

RemoteContact Service::acceptFriend(std::int64_t user, std::int64_t contactId) {
  RemoteContact reply;
  change([&](StoreTx& tx) -> Changed {
    ContactRow mine = ownContact(tx, user, contactId);
    Changed changed{{user, mine.friendUser}, 0};
    // Accepting an active friendship again is no error: nothing is written and the row is returned
    // as it is.
    if (mine.status != "active") {
      if (!mine.incoming) throw ServiceError(409, "Запрос отправлен вами: принять его может только друг");
      changed.seq = tx.nextSeq();
      makeActive(tx, mine, changed.seq);
    }
    reply = RecordBuilder(tx, user).contact(mine);
    return changed;
  });
  return reply;
}

void Service::removeFriend(std::int64_t user, std::int64_t contactId) {
  change([&](StoreTx& tx) -> Changed {
    const ContactRow mine = ownContact(tx, user, contactId);
    // Both rows are looked up before either is deleted. Pending requests are accepted here as
    // well, so this also withdraws a request or declines one.
    const ContactRow theirs = otherSide(tx, mine);
    tx.deleteContact(mine.id);
    tx.deleteContact(theirs.id);
    // No row is left to carry the new number, but the removal still takes one for the two users to
    // be told about.
    return Changed{{user, mine.friendUser}, tx.nextSeq()};
  });
}

RemoteContact Service::updateFriend(std::int64_t user, std::int64_t contactId,
                                    const std::optional<std::string>& folder, std::optional<bool> allowTheirTasks) {
  RemoteContact reply;
  change([&](StoreTx& tx) -> Changed {
    ContactRow mine = ownContact(tx, user, contactId);
    // An absent folder leaves the old one; an empty string clears it. Longer names are cut to 200
    // characters, not refused.
    if (folder) mine.folder = cleanLabel(*folder, 200);
    if (allowTheirTasks) mine.allowTheirTasks = *allowTheirTasks;
    mine.seq = tx.nextSeq();
    tx.updateContact(mine);
    reply = RecordBuilder(tx, user).contact(mine);
    // The friend's i_can_assign follows my setting, so they hear of it too.
    return Changed{{user, mine.friendUser}, mine.seq};
  });
  return reply;
}

}  // namespace murvel::server
