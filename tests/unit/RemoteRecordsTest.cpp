// Strict reading and null-free writing of the remote records, and their derived properties.
#include "core/remote/RemoteRecords.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "support/RemoteSamples.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace murvel {
namespace {

using namespace std::chrono;
using testing::sampleContact;
using testing::sampleTask;
using testing::sampleUser;

// A task document with every required member; `extra` is spliced in (it may override members).
std::string taskWith(const std::string& extra) {
  // The closing brace is left off so that further members can be appended.
  std::string doc =
      R"({"id":"t1","direction":"incoming","title":"T","notes":"","deadline_has_time":false,"status":"pending",)"
      R"("created_at":"c","updated_at":"u","deleted":false,"seq":3)";
  // Attachments get their default only when `extra` does not name them. Other members may occur
  // twice: with "seq":"3" in `extra` the document holds seq 3 and then seq "3", and the expected
  // error shows that the later one counts.
  if (extra.find("\"attachments\"") == std::string::npos) doc += R"(,"attachments":[])";
  // The comma goes in only with a nonempty `extra`, as a trailing comma would make the document
  // invalid JSON.
  return doc + (extra.empty() ? "" : "," + extra) + "}";
}

// An optional member may be null, which reads like an absent one, and unknown members are ignored.
// Null in a required member, a missing one or a wrong type is an error that names the path down to
// the element, as in "attachments[0].created_at: missing". An integer member refuses 1.5 as well
// as "3".
TEST(RemoteRecords, TaskReadingTable) {
  struct Case {
    std::string document;
    std::string error;  // empty: reads
  } cases[] = {
      {taskWith(""), ""},
      {taskWith(R"("history":null,"deadline":null,"creator":null)"), ""},
      {taskWith(R"("unknown":{"x":[1,2]})"), ""},
      {taskWith(R"("attachments":null)"), "attachments: null"},
      {taskWith(R"("attachments":{})"), "attachments: expected array, found object"},
      {taskWith(R"("seq":"3")"), "seq: expected integer, found string"},
      {taskWith(R"("seq":1.5)"), "seq: expected integer, found number"},
      {taskWith(R"("deleted":0)"), "deleted: expected boolean, found number"},
      {taskWith(R"("deadline":5)"), "deadline: expected string, found number"},
      {taskWith(R"("attachments":[{"id":"a","name":"n","size":1,"mime":"m"}])"), "attachments[0].created_at: missing"},
      {taskWith(R"("history":[{"seq":1,"kind":"k","created_at":"c","actor":{"id":1}}])"),
       "history[0].actor.username: missing"},
      {taskWith(R"("assignee":"bob")"), "assignee: expected object, found string"},
      {R"([1])", "document: expected object, found array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    if (c.error.empty()) {
      EXPECT_NO_THROW(fromJson<RemoteTask>(json::parse(c.document)));
    } else {
      // The error is caught by hand because its text is compared too. Without ADD_FAILURE a
      // document that reads by mistake would pass unnoticed.
      try {
        fromJson<RemoteTask>(json::parse(c.document));
        ADD_FAILURE() << "read without error";
      } catch (const json::DecodeError& e) {
        EXPECT_EQ(e.what(), c.error);
      }
    }
  }
}

TEST(RemoteRecords, OtherRecordsRequireTheirMembers) {
  // The caller supplies folder and user, starting with a comma, so a required member can be left
  // out.
  const auto contact = [](const std::string& members) {
    return json::parse(R"({"id":7,"status":"active","incoming_request":false,"i_can_assign":true,)"
                       R"("they_can_assign":false)" +
                       members + "}");
  };
  EXPECT_FALSE(fromJson<RemoteContact>(contact(R"(,"folder":"F","user":null)")).user);
  EXPECT_THROW(fromJson<RemoteContact>(contact("")), json::DecodeError);  // no folder
  // Three of the four members of a user are not enough.
  EXPECT_THROW(fromJson<RemoteUser>(json::parse(R"({"id":1,"username":"a","display_name":"A"})")), json::DecodeError);
  EXPECT_THROW(fromJson<SyncResponse>(json::parse(R"({"seq":1,"tasks":[]})")), json::DecodeError);

  // A null `me` reads as absent, while tasks and contacts must be there even when empty.
  const auto sync = fromJson<SyncResponse>(json::parse(R"({"seq":9,"me":null,"tasks":[],"contacts":[]})"));
  EXPECT_EQ(sync.seq, 9);
  EXPECT_FALSE(sync.me);
}

TEST(RemoteRecords, WritingLeavesOutAbsentMembersAndReadsBackEqual) {
  RemoteTask task = sampleTask();
  // The literal fixes the order of the members as well as their presence. Absent optional members
  // such as creator, deadline and history leave neither a key nor a null, but the empty
  // attachments list is written as [] because reading requires it.
  EXPECT_EQ(json::compact(toJson(task)),
            R"({"id":"t1","direction":"incoming","title":"Купить хлеб","notes":"","deadline_has_time":false,)"
            R"("status":"pending","created_at":"2025-03-01T09:30:00Z","updated_at":"2025-03-01T09:30:00Z",)"
            R"("deleted":false,"attachments":[],"seq":1})");

  // A nested record, a plain string and two lists are filled in before the round trip. The history
  // item has no actor, so an absent member inside a list element must come back absent too.
  task.counterpart = sampleUser(2);
  task.deadline = "2025-03-02";
  task.attachments.push_back(RemoteAttachment{"a1", "отчёт.pdf", 12, "application/pdf", sampleUser(3), "c"});
  task.history = std::vector<RemoteHistoryItem>{{4, std::nullopt, "comment", "привет", "c"}};
  EXPECT_EQ(fromJson<RemoteTask>(toJson(task)), task);

  const RemoteUser user = sampleUser();
  EXPECT_EQ(toJson(user).size(), 4U);
  EXPECT_EQ(fromJson<RemoteUser>(toJson(user)), user);
  const RemoteContact contact = sampleContact();
  EXPECT_EQ(fromJson<RemoteContact>(toJson(contact)), contact);

  // The copy differs only in one text deep inside its history. The set is given three records and
  // keeps two: the repeated task merges with the first, and the altered one stays apart.
  RemoteTask other = task;
  other.history->front().text.reset();
  EXPECT_NE(other, task);
  const std::unordered_set<RemoteTask, RecordHash> set{task, other, task};
  EXPECT_EQ(set.size(), 2U);
}

// A task is open while pending, accepted or done, unless it is deleted. It needs me when incoming
// and pending or accepted, or when outgoing and done, since then the confirmation is mine.
// Deletion overrides the status in all three properties. An unknown status counts as closed and is
// shown as it stands. Matching is case-sensitive: "Pending" is unknown, and "Incoming" gets the
// title of a task that is not incoming.
TEST(RemoteRecords, DerivedPropertiesTable) {
  struct Case {
    std::string direction;
    std::string status;
    bool deleted;
    bool open;
    bool needsMe;
    std::string title;
  } cases[] = {
      {"incoming", "pending", false, true, true, "новая — примите"},
      {"outgoing", "pending", false, true, false, "ждёт принятия"},
      {"incoming", "accepted", false, true, true, "в работе"},
      {"outgoing", "accepted", false, true, false, "в работе"},
      {"incoming", "declined", false, false, false, "отклонена"},
      {"incoming", "done", false, true, false, "сделана — ждёт подтверждения"},
      {"outgoing", "done", false, true, true, "сделана — подтвердите"},
      {"outgoing", "confirmed", false, false, false, "закрыта"},
      {"incoming", "accepted", true, false, false, "удалена"},
      {"incoming", "archived", false, false, false, "archived"},
      {"outgoing", "archived", false, false, false, "archived"},
      {"incoming", "Pending", false, false, false, "Pending"},
      {"Incoming", "pending", false, true, false, "ждёт принятия"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction + " " + c.status + (c.deleted ? " deleted" : ""));
    // Each row starts from a fresh sample, so nothing carries over from the row before.
    RemoteTask t = sampleTask();
    t.direction = c.direction;
    t.status = c.status;
    t.deleted = c.deleted;
    EXPECT_EQ(t.isOpen(), c.open);
    EXPECT_EQ(t.needsMe(), c.needsMe);
    EXPECT_EQ(t.statusTitle(), c.title);
  }
  RemoteContact contact = sampleContact();
  EXPECT_TRUE(contact.isActive());
  contact.status = "Active";
  EXPECT_FALSE(contact.isActive());
  EXPECT_EQ((RemoteHistoryItem{42, std::nullopt, "k", std::nullopt, "c"}.id()), 42);
}

// A bare date means midnight UTC, and an offset is subtracted to reach UTC: 15:00+03:00 is 12:00,
// and 15:00-00:30 is 15:30. A day that does not exist, a one-digit month, other text, an empty
// string and an absent value give no date rather than an error.
TEST(RemoteRecords, DateTable) {
  struct Case {
    std::optional<std::string> text;
    std::optional<sys_seconds> expected;
  } cases[] = {
      {"2025-03-01", sys_days{2025y / March / 1}},
      {"2025-03-01T15:00:00+03:00", sys_days{2025y / March / 1} + 12h},
      {"2025-03-01T15:00:00Z", sys_days{2025y / March / 1} + 15h},
      {"2025-03-01T15:00:00-00:30", sys_days{2025y / March / 1} + 15h + 30min},
      {"2025-02-30", std::nullopt},
      {"2025-3-01", std::nullopt},
      {"завтра", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    const auto date = RemoteTask::date(c.text);
    // Comparing presence first, and stopping on a mismatch, keeps the dereference of c.expected
    // below valid.
    ASSERT_EQ(date.has_value(), c.expected.has_value());
    if (date) {
      EXPECT_EQ(*date, Instant{*c.expected});
    }
  }
  // The flag claims a time but the text has none: the date is read from the text alone and is
  // still midnight UTC.
  RemoteTask t = sampleTask();
  t.deadline = "2025-03-01";
  t.deadline_has_time = true;
  EXPECT_EQ(t.deadlineDate(), Instant{sys_days{2025y / March / 1}});
}

}  // namespace
}  // namespace murvel
