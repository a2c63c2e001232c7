// Finding a contact by the ways a person names one on the command line.
#include "support/RemoteSamples.h"
#include "tools/shared/FriendLookup.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

TEST(FriendLookup, ContactByFriendIdLoginOrNumber) {
  // sampleContact(id, userId): login "friend<userId>", friend ID "K7MQ-<1000 + userId>".
  std::vector<RemoteContact> contacts{testing::sampleContact(7, 2), testing::sampleContact(8, 3),
                                      testing::sampleContact(9, 4)};
  contacts[1].status = "pending";
  contacts[2].user->username = "7";  // a login that looks like a number wins over the number
  struct Case {
    const char* ref;
    std::int64_t found;  // 0: none
  } cases[] = {
      {"K7MQ-1002", 7}, {"k7mq1003", 8}, {" FRIEND2 ", 7}, {"friend3", 8}, {"8", 8},
      {"7", 9},         {"42", 0},       {"", 0},          {"K7MQ", 0},    {"friend", 0},
  };
  for (const Case& c : cases) {
    const RemoteContact* found = findContact(contacts, c.ref);
    EXPECT_EQ(found != nullptr ? found->id : 0, c.found) << c.ref;
  }
}

}  // namespace
}  // namespace murvel
