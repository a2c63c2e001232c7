// Records hash over every stored field, nested records and lists included, so that records that
// differ anywhere land apart in unordered sets and maps.
#include "core/model/RecordHash.h"
#include "core/model/TaskGroup.h"
#include "core/model/TaskItem.h"
#include "core/remote/RemoteRecords.h"
#include "support/RemoteSamples.h"
#include "support/TimeZones.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>
#include <vector>

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::utc;

// Each change alters one stored field of `base`: the changed record must differ from the base in
// equality and in hash, and an unchanged copy must hash as the base does.
template <class Record>
using Changes = std::vector<std::pair<const char*, std::function<void(Record&)>>>;

template <class Record>
void expectEveryFieldCounts(const Record& base, const Changes<Record>& changes) {
  const Record copy = base;
  EXPECT_EQ(hashValue(copy), hashValue(base));
  std::unordered_set<Record, RecordHash> all{base};
  for (const auto& [field, change] : changes) {
    Record changed = base;
    change(changed);
    EXPECT_NE(changed, base) << field;
    EXPECT_NE(hashValue(changed), hashValue(base)) << field;
    all.insert(changed);
  }
  EXPECT_EQ(all.size(), changes.size() + 1);
}

TEST(RecordHash, EveryStoredFieldOfATaskCounts) {
  const TaskItem task{.id = "k3mf",
                      .title = "Хлеб",
                      .notes = "",
                      .list = TaskList::work,
                      .isDone = false,
                      .createdAt = utc(2025, 3, 1, 9, 30),
                      .updatedAt = utc(2025, 3, 1, 9, 30),
                      .completedAt = std::nullopt,
                      .deadline = utc(2025, 3, 2),
                      .deadlineHasTime = false};
  expectEveryFieldCounts<TaskItem>(task, {
      {"id", [](TaskItem& t) { t.id = "k3mg"; }},
      {"title", [](TaskItem& t) { t.title = "Хлев"; }},
      {"notes", [](TaskItem& t) { t.notes = " "; }},
      {"list", [](TaskItem& t) { t.list = TaskList::personal; }},
      {"isDone", [](TaskItem& t) { t.isDone = true; }},
      {"createdAt", [](TaskItem& t) { t.createdAt += 1ms; }},
      {"updatedAt", [](TaskItem& t) { t.updatedAt += 1ms; }},
      {"completedAt", [](TaskItem& t) { t.completedAt = t.createdAt; }},
      {"deadline", [](TaskItem& t) { t.deadline.reset(); }},
      {"deadlineHasTime", [](TaskItem& t) { t.deadlineHasTime = true; }},
      {"deadlineHasTime absent", [](TaskItem& t) { t.deadlineHasTime.reset(); }},
  });
}

TEST(RecordHash, EveryStoredFieldOfAGroupCounts) {
  expectEveryFieldCounts<TaskGroup>(TaskGroup{"g1", "Дом", "house.fill"}, {
      {"id", [](TaskGroup& g) { g.id = "g2"; }},
      {"title", [](TaskGroup& g) { g.title = "Дача"; }},
      {"symbol", [](TaskGroup& g) { g.symbol = "star.fill"; }},
  });
}

// Nested records and lists count element by element, and the length of a list counts too.
TEST(RecordHash, NestedRecordsOfASharedTaskCount) {
  RemoteTask task = testing::sampleTask();
  task.creator = testing::sampleUser(1);
  task.attachments.push_back(RemoteAttachment{"a1", "отчёт.pdf", 12, "application/pdf", testing::sampleUser(3), "c"});
  task.history = std::vector<RemoteHistoryItem>{{4, std::nullopt, "comment", "привет", "c"}};
  expectEveryFieldCounts<RemoteTask>(task, {
      {"creator's name", [](RemoteTask& t) { t.creator->username = "boris"; }},
      {"uploader's name", [](RemoteTask& t) { t.attachments[0].uploader->display_name = "Борис"; }},
      {"uploader absent", [](RemoteTask& t) { t.attachments[0].uploader.reset(); }},
      {"one more attachment", [](RemoteTask& t) { t.attachments.push_back(t.attachments[0]); }},
      {"history text", [](RemoteTask& t) { t.history->front().text.reset(); }},
      {"history absent", [](RemoteTask& t) { t.history.reset(); }},
      {"history empty", [](RemoteTask& t) { t.history->clear(); }},
  });
}

}  // namespace
}  // namespace murvel
