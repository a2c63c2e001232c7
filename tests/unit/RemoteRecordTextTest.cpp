// The service writes its records as text straight from them; a client reads them with the
// value-based codec. Both must give the same bytes, absent members, escapes and broken UTF-8
// included, and a sync written task by task must be the sync written whole.
#include "core/remote/RemoteRecordText.h"
#include "core/text/JsonWriters.h"
#include "support/RemoteSamples.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

using testing::sampleContact;
using testing::sampleTask;
using testing::sampleUser;

std::string joined(const RecordText& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

// Every optional member present, texts that need escapes, one name that is not UTF-8.
RemoteTask fullTask() {
  RemoteTask t = sampleTask("t2", "«Купить» \"хлеб\"\\\n\t\x01 🍞");
  t.direction = "outgoing";
  t.notes = "строка 1\r\nстрока 2 </script>";
  t.creator = sampleUser(1, "anna");
  t.assignee = sampleUser(2, "boris");
  t.counterpart = sampleUser(2, "boris");
  t.folder = "Семья";
  t.deadline = "2025-03-01T15:00:00Z";
  t.deadline_has_time = true;
  t.status = "done";
  t.close_comment = "готово";
  t.decline_reason = "";
  t.accepted_at = "2025-03-01T10:00:00Z";
  t.done_at = "2025-03-01T11:00:00Z";
  t.confirmed_at = "2025-03-01T12:00:00Z";
  t.attachments = {{"a1", "отчёт.pdf", 12, "application/pdf", sampleUser(3, "vera"), "c"},
                   {"a2", "bad \xff\xe2\x82 name", 0, "text/plain", std::nullopt, "c"}};
  t.history = std::vector<RemoteHistoryItem>{{4, std::nullopt, "создана", std::nullopt, "c"},
                                             {5, sampleUser(2, "boris"), "комментарий", "«ok»\n", "d"}};
  t.seq = 5;
  return t;
}

RemoteTask tombstone() {
  RemoteTask t = sampleTask("t3", "");
  t.deleted = true;
  t.status = "declined";
  t.history = std::vector<RemoteHistoryItem>{};  // present but empty: written as []
  return t;
}

TEST(RemoteRecordText, EachRecordIsTheCompactTextOfItsTree) {
  for (const RemoteTask& t : {sampleTask(), fullTask(), tombstone()}) {
    SCOPED_TRACE(t.id);
    EXPECT_EQ(joined(recordText(t)), json::compact(toJson(t)));
  }
  RemoteContact noUser = sampleContact();
  noUser.user.reset();
  noUser.folder = "\"Работа\"";
  for (const RemoteContact& c : {sampleContact(), noUser}) EXPECT_EQ(joined(recordText(c)), json::compact(toJson(c)));
  const auto& file = fullTask().attachments;
  for (const RemoteAttachment& a : file) EXPECT_EQ(joined(recordText(a)), json::compact(toJson(a)));
  const AuthResponse auth{"tok\"en", sampleUser(9, "ж")};
  EXPECT_EQ(joined(recordText(auth)), json::compact(toJson(auth)));
  EXPECT_EQ(joined(recordText(ContactWrap{noUser})), json::compact(toJson(ContactWrap{noUser})));
  const InviteResponse invite{"K3Y-CODE", "2025-03-08T00:00:00Z"};
  EXPECT_EQ(joined(recordText(invite)), json::compact(toJson(invite)));
}

TEST(RemoteRecordText, ASyncWrittenTaskByTaskIsTheSyncWrittenWhole) {
  SyncResponse whole;
  whole.seq = 123456;
  for (int i = 0; i < 3000; ++i) {
    RemoteTask t = i % 3 == 0 ? fullTask() : i % 3 == 1 ? sampleTask() : tombstone();
    t.id = "t" + std::to_string(i);
    t.seq = i + 1;
    whole.tasks.push_back(std::move(t));
  }
  whole.contacts = {sampleContact(7, 2), sampleContact(8, 3)};
  for (const std::optional<RemoteUser>& me : {std::optional<RemoteUser>(), std::optional(sampleUser(1))}) {
    whole.me = me;
    SyncWriter out(whole.seq);
    for (const RemoteTask& t : whole.tasks) out.task(t);
    const RecordText pieces = std::move(out).finish(whole.contacts, whole.me);
    EXPECT_GT(pieces.size(), 1u);  // a long sync is never one string
    EXPECT_EQ(joined(pieces), json::compact(toJson(whole)));
  }

  SyncResponse empty;
  EXPECT_EQ(joined(SyncWriter(0).finish({}, std::nullopt)), json::compact(toJson(empty)));
}

}  // namespace
}  // namespace murvel
