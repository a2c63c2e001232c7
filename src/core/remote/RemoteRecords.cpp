/*
 * Converts the service's records between JSON and structs and derives the state of a task that is
 * shown to the user. Reading wraps each JSON object in json::Fields with its path and hands nested
 * records an extended path, so a decoding error can name the exact member. Writing sets the
 * required members first and then adds the optional ones that are present. The task predicates,
 * the label and the date conversion work on the stored text and leave the record unchanged.
 */
#include "core/remote/RemoteRecords.h"

#include "core/text/JsonFields.h"

#include <chrono>
#include <functional>

namespace murvel {

namespace {

// A missing or null member gives no user, but a member that is present must decode fully: a
// malformed user throws instead of counting as absent.
std::optional<RemoteUser> optUser(const json::Fields& f, std::string_view key) {
  const json::value* v = f.optAny(key);
  if (v == nullptr) return std::nullopt;
  return fromJson<RemoteUser>(*v, f.at(key));
}

// Each element gets its own indexed path, so a fault in the fourth task is reported under
// "tasks[3]". One bad element fails the whole list; none is skipped.
template <class Record>
std::vector<Record> records(const json::Fields& f, std::string_view key, const json::array& elements) {
  std::vector<Record> out;
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) out.push_back(fromJson<Record>(elements[i], f.at(key, i)));
  return out;
}

template <class Record>
std::vector<Record> requiredList(const json::Fields& f, std::string_view key) {
  return records<Record>(f, key, f.list(key));
}

// Absent text creates no member at all, since even an assignment of null would change the written
// form.
void putIf(json::object& o, std::string_view key, const std::optional<std::string>& text) {
  if (text) o[key] = *text;
}

void putIf(json::object& o, std::string_view key, const std::optional<RemoteUser>& user) {
  if (user) o[key] = toJson(*user);
}

// An empty vector gives an empty array, so the caller's member is still written.
template <class Record>
json::array arrayOf(const std::vector<Record>& records) {
  json::array out;
  out.reserve(records.size());
  for (const Record& r : records) out.push_back(toJson(r));
  return out;
}

// Reads "YYYY-MM-DD" and nothing else.
std::optional<std::chrono::sys_days> calendarDate(std::string_view t) {
  // The length test must come first, as it makes the fixed indexes below valid, including for
  // empty text.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  // Start and length of the year, month and day: "2025-03-01" gives 2025, 3 and 1. Checking digit
  // by digit also refuses signs and blanks.
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (t[i] - '0');
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year{parts[0]},
                                        std::chrono::month{static_cast<unsigned>(parts[1])},
                                        std::chrono::day{static_cast<unsigned>(parts[2])}};
  // Digits alone do not make a date: "2025-02-30" gets this far and is refused here. Without the
  // test, sys_days would silently turn it into 2 March.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

}  // namespace

template <>
RemoteUser fromJson<RemoteUser>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  // The values are matched to the fields by position, so this list must follow the declaration
  // order in the struct; swapping two strings would still compile. Braces also fix the evaluation
  // from left to right, so the first faulty member is the one reported.
  return RemoteUser{f.integer("id"), f.string("username"), f.string("display_name"), f.string("friend_id")};
}

template <>
RemoteContact fromJson<RemoteContact>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  return RemoteContact{
      f.integer("id"),           optUser(f, "user"),           f.string("status"), f.boolean("incoming_request"),
      f.boolean("i_can_assign"), f.boolean("they_can_assign"), f.string("folder")};
}

template <>
RemoteAttachment fromJson<RemoteAttachment>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  return RemoteAttachment{f.string("id"),   f.string("name"),       f.integer("size"),
                          f.string("mime"), optUser(f, "uploader"), f.string("created_at")};
}

template <>
RemoteHistoryItem fromJson<RemoteHistoryItem>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  return RemoteHistoryItem{f.integer("seq"), optUser(f, "actor"), f.string("kind"), f.optString("text"),
                           f.string("created_at")};
}

// Filled field by field rather than by position, because many neighbouring fields share a type and
// a shifted value would go unnoticed.
template <>
RemoteTask fromJson<RemoteTask>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  RemoteTask t;
  t.id = f.string("id");
  t.direction = f.string("direction");
  t.creator = optUser(f, "creator");
  t.assignee = optUser(f, "assignee");
  t.counterpart = optUser(f, "counterpart");
  t.folder = f.optString("folder");
  t.title = f.string("title");
  t.notes = f.string("notes");
  t.deadline = f.optString("deadline");
  t.deadline_has_time = f.boolean("deadline_has_time");
  t.status = f.string("status");
  t.close_comment = f.optString("close_comment");
  t.decline_reason = f.optString("decline_reason");
  t.created_at = f.string("created_at");
  t.updated_at = f.string("updated_at");
  t.accepted_at = f.optString("accepted_at");
  t.done_at = f.optString("done_at");
  t.confirmed_at = f.optString("confirmed_at");
  t.deleted = f.boolean("deleted");
  t.attachments = requiredList<RemoteAttachment>(f, "attachments");
  t.seq = f.integer("seq");
  // Missing or null history stays absent, while an empty list becomes a present, empty vector.
  // "attachments" above has no such distinction and must be there.
  if (const json::array* history = f.optList("history")) t.history = records<RemoteHistoryItem>(f, "history", *history);
  return t;
}

template <>
SyncResponse fromJson<SyncResponse>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  return SyncResponse{f.integer("seq"), optUser(f, "me"), requiredList<RemoteTask>(f, "tasks"),
                      requiredList<RemoteContact>(f, "contacts")};
}

template <>
AuthResponse fromJson<AuthResponse>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  // The user is required here, so it is read directly and not through optUser; a reply without one
  // is an error.
  return AuthResponse{f.string("token"), fromJson<RemoteUser>(f.any("user"), f.at("user"))};
}

template <>
ContactWrap fromJson<ContactWrap>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  return ContactWrap{fromJson<RemoteContact>(f.any("contact"), f.at("contact"))};
}

template <>
InviteResponse fromJson<InviteResponse>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  return InviteResponse{f.string("code"), f.string("expires_at")};
}

json::object toJson(const RemoteUser& u) {
  return {{"id", u.id}, {"username", u.username}, {"display_name", u.display_name}, {"friend_id", u.friend_id}};
}

// The optional user comes after all the required members, although it is second in the struct. The
// streaming writer uses the same order.
json::object toJson(const RemoteContact& c) {
  json::object o{{"id", c.id},
                 {"status", c.status},
                 {"incoming_request", c.incoming_request},
                 {"i_can_assign", c.i_can_assign},
                 {"they_can_assign", c.they_can_assign},
                 {"folder", c.folder}};
  putIf(o, "user", c.user);
  return o;
}

json::object toJson(const RemoteAttachment& a) {
  json::object o{{"id", a.id}, {"name", a.name}, {"size", a.size}, {"mime", a.mime}, {"created_at", a.created_at}};
  putIf(o, "uploader", a.uploader);
  return o;
}

json::object toJson(const RemoteHistoryItem& h) {
  json::object o{{"seq", h.seq}, {"kind", h.kind}, {"created_at", h.created_at}};
  putIf(o, "actor", h.actor);
  putIf(o, "text", h.text);
  return o;
}

json::object toJson(const RemoteTask& t) {
  json::object o{{"id", t.id},
                 {"direction", t.direction},
                 {"title", t.title},
                 {"notes", t.notes},
                 {"deadline_has_time", t.deadline_has_time},
                 {"status", t.status},
                 {"created_at", t.created_at},
                 {"updated_at", t.updated_at},
                 {"deleted", t.deleted},
                 {"attachments", arrayOf(t.attachments)},
                 {"seq", t.seq}};
  putIf(o, "creator", t.creator);
  putIf(o, "assignee", t.assignee);
  putIf(o, "counterpart", t.counterpart);
  putIf(o, "folder", t.folder);
  putIf(o, "deadline", t.deadline);
  putIf(o, "close_comment", t.close_comment);
  putIf(o, "decline_reason", t.decline_reason);
  putIf(o, "accepted_at", t.accepted_at);
  putIf(o, "done_at", t.done_at);
  putIf(o, "confirmed_at", t.confirmed_at);
  // Tests presence, not emptiness, so an empty history survives a round trip as [].
  if (t.history) o["history"] = arrayOf(*t.history);
  return o;
}

// The member order is seq, tasks, contacts, me, unlike the struct's; SyncWriter produces the same
// sequence piece by piece.
json::object toJson(const SyncResponse& s) {
  json::object o{{"seq", s.seq}, {"tasks", arrayOf(s.tasks)}, {"contacts", arrayOf(s.contacts)}};
  putIf(o, "me", s.me);
  return o;
}

json::object toJson(const AuthResponse& a) { return {{"token", a.token}, {"user", toJson(a.user)}}; }

json::object toJson(const ContactWrap& w) { return {{"contact", toJson(w.contact)}}; }

json::object toJson(const InviteResponse& i) { return {{"code", i.code}, {"expires_at", i.expires_at}}; }

// "done" still counts as open because the task awaits confirmation. "declined", "confirmed" and
// any status not listed here count as closed.
bool RemoteTask::isOpen() const {
  return !deleted && (status == "pending" || status == "accepted" || status == "done");
}

// The two sides take turns: an incoming task needs its receiver until it is "done", then it needs
// the one who gave it. Any direction other than "incoming" is treated as given away.
bool RemoteTask::needsMe() const {
  if (deleted) return false;
  return isIncoming() ? (status == "pending" || status == "accepted") : status == "done";
}

// Deletion is tested first, so a deleted task with status "done" reads "удалена". For "pending"
// and "done" the label depends on the side, telling one to act and the other to wait.
std::string RemoteTask::statusTitle() const {
  if (deleted) return "удалена";
  if (status == "pending") return isIncoming() ? "новая — примите" : "ждёт принятия";
  if (status == "accepted") return "в работе";
  if (status == "declined") return "отклонена";
  if (status == "done") return isIncoming() ? "сделана — ждёт подтверждения" : "сделана — подтвердите";
  if (status == "confirmed") return "закрыта";
  return status;
}

// Tries the full date-time first and falls back to the plain day. Text that fits neither gives the
// same empty result as no text, so a caller cannot tell the two apart.
std::optional<Instant> RemoteTask::date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (auto instant = parseIso8601(*text)) return instant;
  if (auto day = calendarDate(*text)) return Instant{*day};
  return std::nullopt;
}

// The hashes cover the same fields as the defaulted operator==, so equal records hash equally. A
// field added to a struct should be added here too, or records differing only in it will collide.
std::size_t hashValue(const RemoteUser& u) {
  return FieldHasher().add(u.id).add(u.username).add(u.display_name).add(u.friend_id).value();
}

std::size_t hashValue(const RemoteContact& c) {
  return FieldHasher()
      .add(c.id)
      .add(c.user)
      .add(c.status)
      .add(c.incoming_request)
      .add(c.i_can_assign)
      .add(c.they_can_assign)
      .add(c.folder)
      .value();
}

std::size_t hashValue(const RemoteAttachment& a) {
  return FieldHasher().add(a.id).add(a.name).add(a.size).add(a.mime).add(a.uploader).add(a.created_at).value();
}

std::size_t hashValue(const RemoteHistoryItem& h) {
  return FieldHasher().add(h.seq).add(h.actor).add(h.kind).add(h.text).add(h.created_at).value();
}

// This hashes the full content, not the identity: two states of one task with the same id but
// another seq are different keys, and a set can hold both.
std::size_t hashValue(const RemoteTask& t) {
  return FieldHasher()
      .add(t.id)
      .add(t.direction)
      .add(t.creator)
      .add(t.assignee)
      .add(t.counterpart)
      .add(t.folder)
      .add(t.title)
      .add(t.notes)
      .add(t.deadline)
      .add(t.deadline_has_time)
      .add(t.status)
      .add(t.close_comment)
      .add(t.decline_reason)
      .add(t.created_at)
      .add(t.updated_at)
      .add(t.accepted_at)
      .add(t.done_at)
      .add(t.confirmed_at)
      .add(t.deleted)
      .add(t.attachments)
      .add(t.seq)
      .add(t.history)
      .value();
}

}  // namespace murvel
