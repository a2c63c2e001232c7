// What the change watcher says for each synchronisation: changed tasks, and friendships that
// appeared, changed or ended since the one before.
#include "cli/ChangeReport.h"
#include "support/RemoteSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvel::cli {
namespace {

const RemoteUser masha{2, "masha", "Маша", "K7MQ-2XPA"};
const RemoteUser petya{3, "petya", "Петя", "PETY-0003"};

// Sets nothing about who may give tasks to whom, so the two "нельзя" in the expected lines come
// from the defaults of RemoteContact.
RemoteContact contact(std::int64_t id, const RemoteUser& who, std::string status, bool incoming = false) {
  RemoteContact c;
  c.id = id;
  c.user = who;
  c.status = std::move(status);
  c.incoming_request = incoming;
  c.folder = "Друзья";
  return c;
}

TEST(ChangeReport, TellsChangedTasksAndFriendshipsInTheSharedLines) {
  // The id has ten characters but the expected line shows the first eight, [a1b2c3d4]. The
  // two-line notes set below do not appear in that line.
  RemoteTask bread = testing::sampleTask("a1b2c3d4e5", "Купить хлеб");
  bread.direction = "incoming";
  bread.counterpart = masha;
  bread.status = "done";
  bread.notes = "Белый\nи чёрный";
  const RemoteContact friendMasha = contact(10, masha, "active");
  // Keeps id 10 and differs in the folder alone, so the report must give one line for a change,
  // not an ending plus a new friendship.
  RemoteContact movedMasha = friendMasha;
  movedMasha.folder = "Дом";
  const RemoteContact askingPetya = contact(11, petya, "pending", true);

  // A step's contacts are the full list at that moment and are compared with the previous step's,
  // so the order of the steps matters.
  struct Step {
    const char* what;
    std::vector<RemoteTask> tasks;
    std::vector<RemoteContact> contacts;
    std::vector<std::string> said;
  } steps[] = {
      {"first sync: the contacts are where we start",
       {bread},
       {friendMasha},
       {"• [a1b2c3d4] Купить хлеб — от Маша, сделана — ждёт подтверждения"}},
      {"a request comes in",
       {},
       {friendMasha, askingPetya},
       {"• Запрос в друзья от Петя (ID PETY-0003) — подтвердить: murvel friends accept PETY-0003"}},
      {"a friendship changes",
       {},
       {movedMasha, askingPetya},
       {"• Маша (логин masha, ID K7MQ-2XPA): папка «Дом», ставить ему задачи: нельзя, он мне: нельзя"}},
      {"a friendship ends", {}, {askingPetya}, {"Удалён из друзей: Маша (логин masha, ID K7MQ-2XPA)"}},
      {"nothing new", {}, {askingPetya}, {}},
  };
  // One report serves the whole loop because it remembers the last contacts; created inside the
  // loop, it would treat each step as a first sync.
  ChangeReport report;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    SyncResponse sync;
    sync.tasks = step.tasks;
    sync.contacts = step.contacts;
    EXPECT_EQ(report.take(sync), step.said);
  }
}

}  // namespace
}  // namespace murvel::cli
