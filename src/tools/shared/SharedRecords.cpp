/*
 * Builds the JSON records that accompany the text answers, and the schemas that describe those
 * records. The two halves mirror each other: a field that a record function adds only under a
 * condition is declared in the schema but left out of its required names. A field added, renamed
 * or made conditional in one half therefore needs the same change in the other. The detail record
 * and its schema are both made by extending the plain task with "history", so a change to the
 * plain task reaches the detail too.
 */
#include "tools/shared/SharedRecords.h"

#include "tools/ToolSchema.h"
#include "tools/shared/SharedLines.h"

namespace murvel::records {

namespace {

using schema::arrayProperty;
using schema::booleanProperty;
using schema::enumProperty;
using schema::integerProperty;
using schema::objectProperty;
using schema::stringProperty;

// All three fields are required because person writes them without conditions; a missing person is
// expressed by leaving out the whole object.
json::object personSchema() {
  return objectProperty(
      {{"username", stringProperty()}, {"displayName", stringProperty()}, {"friendId", stringProperty()}},
      {"username", "displayName", "friendId"});
}

json::object taskProperties() {
  return {{"id", stringProperty()},
          {"shortId", stringProperty("Первые 8 символов id, как в тексте")},
          {"title", stringProperty()},
          {"notes", stringProperty()},
          {"direction", stringProperty("incoming — поставлена владельцу")},
          {"counterpart", personSchema()},
          {"status", stringProperty("pending, accepted, declined, done, confirmed")},
          {"statusTitle", stringProperty()},
          {"needsMe", booleanProperty("Ждёт действия владельца")},
          {"deadline", stringProperty("YYYY-MM-DD или ISO 8601, как на сервере")},
          {"deadlineHasTime", booleanProperty()},
          {"closeComment", stringProperty()},
          {"declineReason", stringProperty()},
          {"createdAt", stringProperty()},
          {"attachments", arrayProperty(objectProperty({{"id", stringProperty()},
                                                        {"name", stringProperty()},
                                                        {"size", integerProperty("Байт")},
                                                        {"mime", stringProperty()}},
                                                       {"id", "name", "size", "mime"}))}};
}

// Of the 15 properties 11 are required. The other four, counterpart, deadline, closeComment and
// declineReason, are the ones sharedTask writes only when the task has them.
json::object taskSchema() {
  return objectProperty(taskProperties(), {"id", "shortId", "title", "notes", "direction", "status", "statusTitle",
                                           "needsMe", "deadlineHasTime", "createdAt", "attachments"});
}

}  // namespace

json::object person(const RemoteUser& user) {
  return {{"username", user.username}, {"displayName", user.display_name}, {"friendId", user.friend_id}};
}

// An absent optional value leaves its key out instead of writing null, which the string and object
// types in the schema do not describe.
json::object sharedTask(const RemoteTask& task) {
  json::object record{
      {"id", task.id},
      {"shortId", shortId(task.id)},
      {"title", task.title},
      {"notes", task.notes},
      {"direction", task.direction},
  };
  if (task.counterpart) record["counterpart"] = person(*task.counterpart);
  record["status"] = task.status;
  record["statusTitle"] = task.statusTitle();
  record["needsMe"] = task.needsMe();
  if (task.deadline) record["deadline"] = *task.deadline;
  // Written even without a deadline, since the schema requires it.
  record["deadlineHasTime"] = task.deadline_has_time;
  // Both comments are given whenever present, whatever the status; sharedLine shows them only for
  // the matching status.
  if (task.close_comment) record["closeComment"] = *task.close_comment;
  if (task.decline_reason) record["declineReason"] = *task.decline_reason;
  record["createdAt"] = task.created_at;
  json::array attachments;
  for (const RemoteAttachment& a : task.attachments)
    attachments.push_back(json::object{{"id", a.id}, {"name", a.name}, {"size", a.size}, {"mime", a.mime}});
  record["attachments"] = std::move(attachments);
  return record;
}

json::object sharedTaskDetail(const RemoteTask& task) {
  json::object record = sharedTask(task);
  json::array history;
  // A task without history yields an empty array, so the required "history" key is there in either
  // case. value_or returns a copy, which the loop keeps alive until it ends.
  for (const RemoteHistoryItem& item : task.history.value_or(std::vector<RemoteHistoryItem>{})) {
    json::object entry{{"seq", item.seq}, {"kind", item.kind}, {"createdAt", item.created_at}};
    if (item.actor) entry["actor"] = person(*item.actor);
    if (item.text) entry["text"] = *item.text;
    history.push_back(std::move(entry));
  }
  record["history"] = std::move(history);
  return record;
}

json::object contact(const RemoteContact& contact) {
  // An incoming request is tested first, in the same order as contactLine, so text and record
  // agree on the state of a contact.
  const char* status = contact.incoming_request ? "incoming" : contact.isActive() ? "active" : "pending";
  json::object record{{"contactId", contact.id}, {"status", status}};
  // Without a user these three keys are missing, and friendsOutput accordingly does not require
  // them.
  if (contact.user) {
    record["username"] = contact.user->username;
    record["displayName"] = contact.user->display_name;
    record["friendId"] = contact.user->friend_id;
  }
  record["folder"] = contact.folder;
  record["iCanAssign"] = contact.i_can_assign;
  record["theyCanAssign"] = contact.they_can_assign;
  return record;
}

// Both lists are required because sharedOverview sends an empty array when a group has no tasks.
json::object sharedOverviewOutput() {
  return objectProperty({{"waiting", arrayProperty(taskSchema(), "Ждут действия владельца")},
                         {"others", arrayProperty(taskSchema(), "Остальные")}},
                        {"waiting", "others"});
}

json::object friendsOutput() {
  const json::object friendSchema = objectProperty(
      {{"contactId", integerProperty()},
       {"status", enumProperty({"active", "pending", "incoming"}, "incoming — запрос в друзья владельцу")},
       {"username", stringProperty()},
       {"displayName", stringProperty()},
       {"friendId", stringProperty()},
       {"folder", stringProperty()},
       {"iCanAssign", booleanProperty("Владелец может ставить другу задачи")},
       {"theyCanAssign", booleanProperty("Друг может ставить задачи владельцу")}},
      {"contactId", "status", "folder", "iCanAssign", "theyCanAssign"});
  // Only "friends" is required: friendsList adds "me" when the synchronisation brought the owner's
  // profile.
  return objectProperty({{"me", personSchema()}, {"friends", arrayProperty(friendSchema)}}, {"friends"});
}

json::object sharedTaskOutput() {
  // taskSchema returns a new object, so the additions below do not reach the schema of
  // sharedOverviewOutput.
  json::object detail = taskSchema();
  // Relies on objectProperty keeping its fields under "properties" and the required names under
  // "required"; both lookups here depend on those keys.
  detail["properties"].as_object()["history"] = arrayProperty(objectProperty({{"seq", integerProperty()},
                                                        {"kind", stringProperty()},
                                                        {"createdAt", stringProperty()},
                                                        {"actor", personSchema()},
                                                        {"text", stringProperty()}},
                                                       {"seq", "kind", "createdAt"}));
  detail["required"].as_array().emplace_back("history");
  // The schema wraps the detail in "task", whereas sharedTaskDetail returns the inner record
  // alone.
  return objectProperty({{"task", std::move(detail)}}, {"task"});
}

}  // namespace murvel::records
