// Construction, the request steps every operation is made of, and the JSON operations.
#include "core/remote/MurvelAPI.h"

#include "core/remote/CurlLibrary.h"
#include "core/remote/CurlRequest.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "core/text/PercentEncoding.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace murvel {

namespace {

// Prefers the server's own words: {"error": "x"} gives x. A body that is not JSON, not an object,
// or whose "error" is absent or not a string gives the general text with the status number.
std::string serverErrorText(long status, std::string_view body) {
  if (const auto document = json::tryParse(body)) {
    if (const json::object* o = document->if_object()) {
      if (const json::value* error = o->if_contains("error"); error != nullptr && error->is_string()) {
        return std::string(error->get_string());
      }
    }
  }
  return "Ошибка сервера (" + std::to_string(status) + ")";
}

// The bearer-token alphabet (RFC 6750): letters, digits, "-._~+/", then "=" only at the end. A
// token with anything else (a line break, a space, a control) would be sent as header lines of
// its own, so it is never put in a request. The empty token is sent as it is.
bool isBearerToken(std::string_view token) {
  // Splits off the trailing "=" signs: "abc==" leaves "abc" and passes. "a=b" stays whole and
  // fails at the "=", which the alphabet below lacks, and "==" leaves nothing and is refused.
  const std::size_t end = token.find_last_not_of('=');
  const std::string_view body = end == std::string_view::npos ? std::string_view() : token.substr(0, end + 1);
  if (body.empty() && !token.empty()) return false;
  return std::all_of(body.begin(), body.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~+/").find(c) != std::string_view::npos;
  });
}

// The account a sign-in reply makes, unless the server's token could not be sent back.
Account signedIn(const std::string& server, AuthResponse reply) {
  if (!isBearerToken(reply.token)) throw RemoteError(0, "Сервер прислал недопустимый токен входа.");
  return Account{server, std::move(reply.token), std::move(reply.user)};
}

// A host in the reserved domain "invalid" (RFC 6761) never resolves: the built-in placeholder
// address is one, and stands for "no service named yet".
bool isPlaceholderHost(std::string_view host) {
  // One final dot only marks a full domain name, so "Murvel.INVALID." is compared as
  // "murvel.invalid". The suffix test includes its dot, so "notinvalid" is not a match.
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string lower;
  for (const char c : host) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "invalid" || lower.ends_with(".invalid");
}

std::string contactPath(std::int64_t id) { return "/contacts/" + std::to_string(id); }
// A task id is a string and has to be encoded to remain one path segment; a contact id is a number
// and needs no encoding.
std::string taskPath(const std::string& id) { return "/tasks/" + text::pathSegment(id); }

}  // namespace

MurvelAPI::MurvelAPI(std::string_view server, std::optional<std::string> token, Timeouts timeouts)
    : server_(normaliseServer(server)), timeouts_(timeouts), token_(std::move(token)) {}

MurvelAPI::MurvelAPI(const Account& account, Timeouts timeouts) : MurvelAPI(account.server, account.token, timeouts) {}

// Removes surrounding white space, then slashes at both ends, so that url() can append "/api"
// without doubling a slash: "//host/base//" becomes "host/base". Text made of slashes alone
// becomes empty, which url() reports as a service not set up.
std::string MurvelAPI::normaliseServer(std::string_view server) {
  std::string s = text::trimWithNewlines(server);
  const std::size_t begin = s.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of('/') - begin + 1);
}

// mutex_ guards token_ and progress_. The getters return copies, so a caller goes on working with
// its value while another thread sets a new one.
std::optional<std::string> MurvelAPI::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

void MurvelAPI::setToken(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

void MurvelAPI::onTransferProgress(ProgressHandler handler) {
  std::lock_guard lock(mutex_);
  progress_ = std::move(handler);
}

// Since this is a copy, the handler can be run without holding the lock; a handler that calls back
// into token() or setToken() then does not deadlock.
MurvelAPI::ProgressHandler MurvelAPI::progressHandler() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

// Builds the full address and throws before any transfer is created if it cannot be used. `path`
// has to begin with "/" and be percent-encoded already. curl's parser serves only as a check; the
// text is returned as it was joined.
std::string MurvelAPI::url(const std::string& path) const {
  static constexpr const char* noService =
      "Сервис Murvel не настроен: укажите его адрес — murvel login --server URL или переменная MURVEL_SERVER.";
  if (server_.empty()) throw RemoteError(0, noService);
  std::string text = server_ + "/api" + path;
  const CurlLibrary& c = curl();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(c.url(), c.url_cleanup);
  if (!parsed) throw std::bad_alloc();
  // No flag lets curl guess or fill in a scheme, so a server given as a bare host name is refused
  // here as a wrong address.
  bool usable = c.url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK;
  if (usable) {
    // Only the two protocols the service speaks make a server address.
    char* scheme = nullptr;
    // The comparison runs only if curl delivered a scheme; otherwise the pointer is still null,
    // which curl's free accepts. Strings from url_get are curl's allocations and must go back
    // through its own free.
    usable = c.url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
             (std::strcmp(scheme, "https") == 0 || std::strcmp(scheme, "http") == 0);
    c.free(scheme);
  }
  if (!usable) throw RemoteError(0, "Неверный адрес сервера: " + server_);
  char* host = nullptr;
  const bool placeholder = c.url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && isPlaceholderHost(host);
  c.free(host);
  // The placeholder gets the same message as an empty server, because in both cases the user has
  // yet to name a service.
  if (placeholder) throw RemoteError(0, noService);
  return text;
}

// Calls url() only for its exceptions; nothing is sent.
void MurvelAPI::checkServer() const { url("/"); }

std::unique_ptr<CurlRequest> MurvelAPI::request(const std::string& method, const std::string& path) const {
  // One copy serves both the check and the header, so a setToken() on another thread cannot slip
  // an unchecked token in between. With no token set, the request goes out without an
  // Authorization header.
  const std::optional<std::string> bearer = token();
  if (bearer && !isBearerToken(*bearer)) {
    throw RemoteError(0, "Сохранённый токен входа содержит недопустимые символы: войдите заново.");
  }
  auto r = std::make_unique<CurlRequest>(url(path), method);
  // Only the connect limit is common to all requests. The total limit is added by callRaw(),
  // because it would cut off the long-lived stream of listen().
  r->connectTimeout(timeouts_.connect);
  if (bearer) r->header("Authorization: Bearer " + *bearer);
  return r;
}

// Expects a request without a body handler, as the reply is taken from collected().
std::string MurvelAPI::send(CurlRequest& request) const {
  const CurlRequest::Outcome outcome = request.perform();
  // Tested before the status: a reply that broke off halfway can already show 200, and its partial
  // body must not pass for a whole one.
  if (outcome.code != CURLE_OK) throw connectionError(outcome.error);
  if (outcome.status >= 200 && outcome.status <= 299) return request.collected();
  throw RemoteError(static_cast<int>(outcome.status), serverErrorText(outcome.status, request.collected()));
}

std::string MurvelAPI::callRaw(const std::string& method, const std::string& path,
                               const std::optional<json::object>& body) const {
  const auto r = request(method, path);
  r->totalTimeout(timeouts_.request);
  // An absent body and an empty object differ: the empty object is still sent as JSON with its
  // content type.
  if (body) {
    r->header("Content-Type: application/json");
    r->body(json::compact(*body));
  }
  return send(*r);
}

// Decodes the reply of callRaw() as a Record. A reply that does not decode becomes a RemoteError
// with status 0, although the server answered with a 2xx status, so callers have one exception
// type to handle for it.
template <class Record>
Record MurvelAPI::call(const std::string& method, const std::string& path,
                       const std::optional<json::object>& body) const {
  const std::string reply = callRaw(method, path, body);
  try {
    return fromJson<Record>(json::parse(reply));
  } catch (const json::DecodeError& e) {
    throw RemoteError(0, std::string("Не понял ответ сервера: ") + e.what());
  }
}

// The new token goes only into the returned Account. token_ stays as it was, so this object's
// later requests are not signed in as the new user until setToken() is called; login() works the
// same way.
Account MurvelAPI::registerAccount(const std::string& invite, const std::string& username,
                                   const std::string& displayName, const std::string& password,
                                   const std::string& device) {
  return signedIn(server_, call<AuthResponse>("POST", "/register",
                                              json::object{{"invite", invite},
                                                           {"username", username},
                                                           {"display_name", displayName},
                                                           {"password", password},
                                                           {"device", device}}));
}

Account MurvelAPI::login(const std::string& username, const std::string& password, const std::string& device) {
  return signedIn(server_, call<AuthResponse>("POST", "/login", json::object{{"username", username},
                                                                            {"password", password},
                                                                            {"device", device}}));
}

// Sent with the current token, which stays set in this object afterwards.
void MurvelAPI::logout() { callRaw("POST", "/logout"); }

SyncResponse MurvelAPI::sync(std::int64_t after) {
  return call<SyncResponse>("GET", "/sync?after=" + std::to_string(after));
}

RemoteContact MurvelAPI::addFriend(const std::string& friendId) {
  return call<ContactWrap>("POST", "/contacts", json::object{{"friend_id", friendId}}).contact;
}

RemoteContact MurvelAPI::acceptFriend(std::int64_t contactId) {
  return call<ContactWrap>("POST", contactPath(contactId) + "/accept").contact;
}

void MurvelAPI::removeFriend(std::int64_t contactId) { callRaw("DELETE", contactPath(contactId)); }

RemoteContact MurvelAPI::updateFriend(std::int64_t contactId, std::optional<std::string> folder,
                                      std::optional<bool> allowTasks) {
  // Only the fields given are sent. An unset folder is left out of the body, whereas an empty
  // string is sent as an empty folder.
  json::object body;
  if (folder) body["folder"] = *folder;
  if (allowTasks) body["allow_their_tasks"] = *allowTasks;
  return call<ContactWrap>("PATCH", contactPath(contactId), body).contact;
}

MurvelAPI::Invite MurvelAPI::newInvite(std::int64_t days) {
  const auto reply = call<InviteResponse>("POST", "/invites", json::object{{"days", days}});
  return Invite{reply.code, reply.expires_at};
}

RemoteTask MurvelAPI::createTask(const std::string& to, const std::string& title, const std::string& notes,
                                 std::optional<std::string> deadline, bool hasTime) {
  json::object body{{"assignee", to}, {"title", title}, {"notes", notes}};
  if (deadline) body["deadline"] = *deadline;
  // Sent even without a deadline, unlike in editTask().
  body["deadline_has_time"] = hasTime;
  return call<RemoteTask>("POST", "/tasks", body);
}

RemoteTask MurvelAPI::task(const std::string& id) { return call<RemoteTask>("GET", taskPath(id)); }

RemoteTask MurvelAPI::action(const std::string& id, const std::string& action, const std::string& comment) {
  // The action's name becomes part of the path, so it is encoded like the id. The comment is sent
  // even when it is empty.
  return call<RemoteTask>("POST", taskPath(id) + "/" + text::pathSegment(action), json::object{{"comment", comment}});
}

void MurvelAPI::comment(const std::string& id, const std::string& text) {
  callRaw("POST", taskPath(id) + "/comments", json::object{{"comment", text}});
}

RemoteTask MurvelAPI::editTask(const std::string& id, std::optional<std::string> title,
                               std::optional<std::string> notes, std::optional<std::string> deadline,
                               std::optional<bool> hasTime) {
  json::object body;
  if (title) body["title"] = *title;
  if (notes) body["notes"] = *notes;
  // The two fields travel together: a deadline without hasTime is sent with false, and hasTime
  // without a deadline is not sent at all.
  if (deadline) {
    body["deadline"] = *deadline;
    body["deadline_has_time"] = hasTime.value_or(false);
  }
  return call<RemoteTask>("PATCH", taskPath(id), body);
}

void MurvelAPI::deleteTask(const std::string& id) { callRaw("DELETE", taskPath(id)); }

}  // namespace murvel
