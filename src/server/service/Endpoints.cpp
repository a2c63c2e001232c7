// The table of endpoints and the work of each one the Api serves.
#include "server/service/Endpoints.h"

#include "server/service/QueryValue.h"
#include "server/service/RecordReply.h"
#include "server/service/Service.h"
#include "server/service/ServiceError.h"

#include <array>

namespace murvel::server {

namespace {

// Shared by the operations that have no result to give, so that their clients still receive a JSON
// object.
const json::object emptyObject;

// Uses neither argument, so a good answer says that requests are being served, not that the
// database can be read.
ApiReply health(Service&, const EndpointCall&) { return reply(json::object{{"status", "ok"}}); }

ApiReply registerUser(Service& svc, const EndpointCall& c) {
  const RequestBody& b = c.body;
  const auto auth = svc.registerUser(b.string("invite"), b.string("username"), b.optString("display_name").value_or(""),
                                     b.secret("password"), b.optString("device").value_or(""));
  ApiReply r = reply(auth, 201);
  // This request arrived without a session, so the user is known only from the result; unset, the
  // id would stay 0 and the log would call the request anonymous. login does the same.
  r.userId = auth.user.id;
  return r;
}

ApiReply login(Service& svc, const EndpointCall& c) {
  const RequestBody& b = c.body;
  const auto auth =
      svc.login(b.string("username"), b.secret("password"), b.optString("device").value_or(""), c.request.peer);
  ApiReply r = reply(auth);
  r.userId = auth.user.id;
  return r;
}

ApiReply logout(Service& svc, const EndpointCall& c) {
  // The token is passed rather than the user, because it identifies the session to end, and a user
  // may have others.
  svc.logout(c.request.bearer);
  return reply(emptyObject);
}

ApiReply sync(Service& svc, const EndpointCall& c) {
  // A request without the parameter keeps 0 and so asks from the beginning; "after=12" passes 12.
  // Text that decimalValue rejects is answered 400 instead of being taken as 0, which would hide
  // the client's mistake behind a full sync.
  std::int64_t after = 0;
  if (const auto text = queryValue(c.query, "after")) {
    const auto value = decimalValue(*text);
    if (!value) throw ServiceError(400, "Параметр after должен быть целым числом не меньше 0");
    after = *value;
  }
  return reply(svc.sync(c.who.user(), after));
}

ApiReply newInvite(Service& svc, const EndpointCall& c) {
  return reply(svc.newInvite(c.who.user(), c.body.integer("days")), 201);
}

ApiReply addFriend(Service& svc, const EndpointCall& c) {
  return reply(ContactWrap{svc.addFriend(c.who.user(), c.body.string("friend_id"))});
}

ApiReply updateFriend(Service& svc, const EndpointCall& c) {
  // Both fields stay optional all the way to the service, so a field the client left out differs
  // from one sent as empty or false. The contact is addressed by c.number, since its row uses the
  // contactNumber rule for the id.
  return reply(ContactWrap{
      svc.updateFriend(c.who.user(), c.number, c.body.optString("folder"), c.body.optBoolean("allow_their_tasks"))});
}

ApiReply removeFriend(Service& svc, const EndpointCall& c) {
  svc.removeFriend(c.who.user(), c.number);
  return reply(emptyObject);
}

ApiReply acceptFriend(Service& svc, const EndpointCall& c) {
  return reply(ContactWrap{svc.acceptFriend(c.who.user(), c.number)});
}

// The whole caller is passed, not c.who.user(): rows marked inChange leave the session to be
// checked in the change's own write transaction, so the user may still be 0 here. The other task
// changes follow the same rule; getTask, a checked row, reads the user directly.
ApiReply createTask(Service& svc, const EndpointCall& c) {
  const RequestBody& b = c.body;
  // Left out, the notes become empty text and the time flag false, while the deadline stays
  // absent.
  NewTask task{b.string("assignee"), b.string("title"), b.optString("notes").value_or(""), b.optString("deadline"),
               b.optBoolean("deadline_has_time").value_or(false)};
  return reply(svc.createTask(c.who, task), 201);
}

ApiReply getTask(Service& svc, const EndpointCall& c) { return reply(svc.task(c.who.user(), std::string(c.id))); }

ApiReply editTask(Service& svc, const EndpointCall& c) {
  const RequestBody& b = c.body;
  // Unlike in createTask, no defaults are filled in: an absent field must remain distinguishable
  // from one set to empty text or false, or changing the title alone would also pass on empty
  // notes.
  TaskEdit edit{b.optString("title"), b.optString("notes"), b.optString("deadline"), b.optBoolean("deadline_has_time")};
  return reply(svc.editTask(c.who, std::string(c.id), edit));
}

ApiReply deleteTask(Service& svc, const EndpointCall& c) {
  svc.deleteTask(c.who, std::string(c.id));
  return reply(emptyObject);
}

ApiReply comment(Service& svc, const EndpointCall& c) {
  svc.comment(c.who, std::string(c.id), c.body.string("comment"));
  return reply(emptyObject);
}

// One of the task actions of TaskRules, named by the last segment of its row.
ApiReply act(Service& svc, const EndpointCall& c, const std::string& action) {
  // The comment is optional for an action and defaults to empty text, whereas the comments
  // endpoint above asks for it as a required field.
  return reply(svc.act(c.who, std::string(c.id), action, c.body.optString("comment").value_or("")));
}
// The table holds plain functions of two parameters, so each action needs its own one to supply
// the name. That name is a string the compiler cannot check: a misspelled one would still build.
ApiReply accept(Service& svc, const EndpointCall& c) { return act(svc, c, "accept"); }
ApiReply decline(Service& svc, const EndpointCall& c) { return act(svc, c, "decline"); }
ApiReply done(Service& svc, const EndpointCall& c) { return act(svc, c, "done"); }
ApiReply confirm(Service& svc, const EndpointCall& c) { return act(svc, c, "confirm"); }
ApiReply reopen(Service& svc, const EndpointCall& c) { return act(svc, c, "reopen"); }

ApiReply deleteAccount(Service& svc, const EndpointCall& c) {
  // The password is asked for although the session is already checked, so a token alone does not
  // suffice. That is why the row is marked as hashing, and the peer goes along as it does for
  // login.
  svc.deleteAccount(c.who.user(), c.body.secret("password"), c.request.peer);
  return reply(emptyObject);
}

using enum Server;
using enum Session;
using enum IdRule;

// Rows that share a path share their server and id rule (EndpointMatch relies on it).
// clang-format off
constexpr std::array table = {
    //       route                             server    session   hashes id              work
    Endpoint{"GET /health",                   api,      none,     false, asSent,         health},
    Endpoint{"POST /register",                api,      none,     true,  asSent,         registerUser},
    Endpoint{"POST /login",                   api,      none,     true,  asSent,         login},
    Endpoint{"POST /logout",                  api,      checked,  false, asSent,         logout},
    Endpoint{"DELETE /account",               api,      checked,  true,  asSent,         deleteAccount},
    Endpoint{"POST /invites",                 api,      checked,  false, asSent,         newInvite},
    Endpoint{"GET /sync",                     api,      checked,  false, asSent,         sync},
    Endpoint{"GET /events",                   events,   checked,  false, asSent,         nullptr},
    Endpoint{"POST /contacts",                api,      checked,  false, asSent,         addFriend},
    Endpoint{"PATCH /contacts/{id}",          api,      checked,  false, contactNumber,  updateFriend},
    Endpoint{"DELETE /contacts/{id}",         api,      checked,  false, contactNumber,  removeFriend},
    Endpoint{"POST /contacts/{id}/accept",    api,      checked,  false, contactNumber,  acceptFriend},
    Endpoint{"POST /tasks",                   api,      inChange, false, asSent,         createTask},
    Endpoint{"GET /tasks/{id}",               api,      checked,  false, asSent,         getTask},
    Endpoint{"PATCH /tasks/{id}",             api,      inChange, false, asSent,         editTask},
    Endpoint{"DELETE /tasks/{id}",            api,      inChange, false, asSent,         deleteTask},
    Endpoint{"POST /tasks/{id}/comments",     api,      inChange, false, asSent,         comment},
    Endpoint{"POST /tasks/{id}/accept",       api,      inChange, false, asSent,         accept},
    Endpoint{"POST /tasks/{id}/decline",      api,      inChange, false, asSent,         decline},
    Endpoint{"POST /tasks/{id}/done",         api,      inChange, false, asSent,         done},
    Endpoint{"POST /tasks/{id}/confirm",      api,      inChange, false, asSent,         confirm},
    Endpoint{"POST /tasks/{id}/reopen",       api,      inChange, false, asSent,         reopen},
    // "?name=<the file's name>", the file itself as the body
    Endpoint{"POST /tasks/{id}/attachments",  upload,   checked,  false, percentDecoded, nullptr},
    Endpoint{"GET /attachments/{id}",         download, checked,  false, percentDecoded, nullptr},
};
// clang-format on

}  // namespace

// The table has static storage, so the span and pointers to its rows stay valid for the whole run.
std::span<const Endpoint> endpoints() { return table; }

// Looks for a row whose path and method both fit, remembering on the way that the path exists
// under another method. For PATCH on "/tasks/7" the GET row matches the path first and is noted as
// otherMethod; the next row has the right method and is returned as yes. DELETE on "/invites"
// meets only the POST row and ends as otherMethod. A path that fits no row returns the match as it
// was constructed.
EndpointMatch matchEndpoint(std::string_view method, std::string_view path) {
  EndpointMatch match;
  PathCaptures captures;
  for (const Endpoint& row : table) {
    if (!matchPathPattern(row.pattern(), path, captures)) continue;
    if (row.method() == method) return EndpointMatch{EndpointFound::yes, &row, captures};
    // Only the first such row is kept. Any row of the path would do, since they share server and
    // id rule, but its method and work are not those of the request. The search must go on,
    // because the right method may stand further down.
    if (match.found == EndpointFound::no) match = EndpointMatch{EndpointFound::otherMethod, &row, captures};
  }
  return match;
}

}  // namespace murvel::server
