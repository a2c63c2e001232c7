/*
 * Streams records into a RecordWriter as JSON text, with nested records written in place through
 * the other writeRecord overloads. Each overload opens and closes its own object, so a caller only
 * has to write the key before it. The member order repeats that of the toJson functions, so a
 * field added or moved in one place must change in the other too. SyncWriter spreads a single
 * record over several calls: constructor, any number of task calls, then finish.
 */
#include "core/remote/RemoteRecordText.h"

namespace murvel {

namespace {

// The test comes before the key, because a key once written needs a value. An empty but present
// string is still written, as "".
void putIf(RecordWriter& out, std::string_view key, const std::optional<std::string>& text) {
  if (text) out.key(key).string(*text);
}

void putIf(RecordWriter& out, std::string_view key, const std::optional<RemoteUser>& user) {
  if (!user) return;
  out.key(key);
  writeRecord(out, *user);
}

// An empty list still writes its key with [], which the strict reader needs for required lists
// such as "attachments".
template <class Record>
void putList(RecordWriter& out, std::string_view key, const std::vector<Record>& records) {
  out.key(key).beginArray();
  for (const Record& r : records) writeRecord(out, r);
  out.endArray();
}

}  // namespace

void writeRecord(RecordWriter& out, const RemoteUser& u) {
  out.beginObject().key("id").integer(u.id).key("username").string(u.username);
  out.key("display_name").string(u.display_name).key("friend_id").string(u.friend_id).endObject();
}

void writeRecord(RecordWriter& out, const RemoteContact& c) {
  out.beginObject().key("id").integer(c.id).key("status").string(c.status);
  out.key("incoming_request").boolean(c.incoming_request).key("i_can_assign").boolean(c.i_can_assign);
  out.key("they_can_assign").boolean(c.they_can_assign).key("folder").string(c.folder);
  putIf(out, "user", c.user);
  out.endObject();
}

void writeRecord(RecordWriter& out, const RemoteAttachment& a) {
  out.beginObject().key("id").string(a.id).key("name").string(a.name).key("size").integer(a.size);
  out.key("mime").string(a.mime).key("created_at").string(a.created_at);
  putIf(out, "uploader", a.uploader);
  out.endObject();
}

void writeRecord(RecordWriter& out, const RemoteHistoryItem& h) {
  out.beginObject().key("seq").integer(h.seq).key("kind").string(h.kind).key("created_at").string(h.created_at);
  putIf(out, "actor", h.actor);
  putIf(out, "text", h.text);
  out.endObject();
}

void writeRecord(RecordWriter& out, const RemoteTask& t) {
  out.beginObject().key("id").string(t.id).key("direction").string(t.direction);
  out.key("title").string(t.title).key("notes").string(t.notes);
  out.key("deadline_has_time").boolean(t.deadline_has_time).key("status").string(t.status);
  out.key("created_at").string(t.created_at).key("updated_at").string(t.updated_at);
  out.key("deleted").boolean(t.deleted);
  putList(out, "attachments", t.attachments);
  out.key("seq").integer(t.seq);
  putIf(out, "creator", t.creator);
  putIf(out, "assignee", t.assignee);
  putIf(out, "counterpart", t.counterpart);
  putIf(out, "folder", t.folder);
  putIf(out, "deadline", t.deadline);
  putIf(out, "close_comment", t.close_comment);
  putIf(out, "decline_reason", t.decline_reason);
  putIf(out, "accepted_at", t.accepted_at);
  putIf(out, "done_at", t.done_at);
  putIf(out, "confirmed_at", t.confirmed_at);
  // Absent history writes no member, while present but empty history writes [], so the two stay
  // distinct when read back.
  if (t.history) putList(out, "history", *t.history);
  out.endObject();
}

// Leaves both the outer object and the "tasks" array open; each later task call adds one element
// to that array.
SyncWriter::SyncWriter(std::int64_t seq) { out_.beginObject().key("seq").integer(seq).key("tasks").beginArray(); }

void SyncWriter::task(const RemoteTask& task) { writeRecord(out_, task); }

// Closes the tasks array before adding the remaining members, then moves the text out of the
// writer. It is callable only on an rvalue because the writer is used up afterwards.
RecordText SyncWriter::finish(const std::vector<RemoteContact>& contacts, const std::optional<RemoteUser>& me) && {
  out_.endArray();
  putList(out_, "contacts", contacts);
  putIf(out_, "me", me);
  out_.endObject();
  return std::move(out_).finish();
}

void writeRecord(RecordWriter& out, const AuthResponse& a) {
  out.beginObject().key("token").string(a.token).key("user");
  writeRecord(out, a.user);
  out.endObject();
}

void writeRecord(RecordWriter& out, const ContactWrap& w) {
  out.beginObject().key("contact");
  writeRecord(out, w.contact);
  out.endObject();
}

void writeRecord(RecordWriter& out, const InviteResponse& i) {
  out.beginObject().key("code").string(i.code).key("expires_at").string(i.expires_at).endObject();
}

}  // namespace murvel
