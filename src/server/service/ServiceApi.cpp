// Routing of the JSON endpoints. Checks run in the order a client can act on: an unknown path
// (404) or method (405) first, then the token (401), then the body (400), then the operation
// with its own 403/404/409. A refused request changes nothing.
#include "server/service/ServiceApi.h"

#include "core/remote/RemoteRecordText.h"
#include "core/text/JsonWriters.h"
#include "server/service/OutOfSpace.h"
#include "server/service/QueryValue.h"
#include "server/service/RequestBody.h"
#include "server/service/ServiceError.h"
#include "server/service/TaskRules.h"
#include "server/store/OpenStore.h"

#include <charconv>
#include <functional>
#include <vector>

namespace murvel::server {

namespace {

const char* const notFoundPath = "Нет такого адреса";

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<std::int64_t> decimal(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A reply whose body is a small JSON object.
ApiReply reply(const json::object& body, unsigned status = 200) { return ApiReply{status, json::compact(body), 0, {}, {}}; }

ApiReply reply(RecordText text, unsigned status = 200) {
  ApiReply r{status, {}, 0, {}, {}};
  if (text.size() == 1) {
    r.body = std::move(text.front());
  } else {
    r.pieces = std::move(text);
  }
  return r;
}

// The service's records go out as text written straight from them.
template <class Record>
ApiReply reply(const Record& record, unsigned status = 200) {
  return reply(recordText(record), status);
}

const json::object emptyObject;

// One endpoint: the methods it answers, whether it needs a token, and the work. A change of a
// shared task checks the token in its own transaction (`sessionInChange`, all methods but GET).
struct Endpoint {
  using Work = std::function<ApiReply(const Caller& who, const std::string& method, const RequestBody& body)>;
  std::vector<std::string_view> methods;
  bool anonymous = false;
  Work work;
  bool sessionInChange = false;
};

}  // namespace

ServiceApi::ServiceApi(const ApiOptions& options)
    : store_(openServiceStore(options.database, options.dataDir / "murvel.db", options.readers)),
      files_(openAttachmentStore(options.dataDir, options.database)),
      hasher_(options.pwhashOps, options.pwhashMem),
      service_(*store_, *files_, hasher_, options.housekeeping) {}

ApiReply ServiceApi::handle(const ApiRequest& request) {
  try {
    return route(request);
  } catch (const ServiceError& e) {
    return error(e.status(), e.what());
  } catch (const std::exception& e) {
    if (isOutOfSpace(e)) return outOfSpace(e);
    ApiReply r = error(500, "Внутренняя ошибка сервера");
    r.detail = e.what();
    return r;
  }
}

ApiReply ServiceApi::route(const ApiRequest& request) {
  const std::string_view target = request.target;
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  const auto s = segments(path);
  const std::size_t n = s.size();
  Service& svc = service_;

  std::optional<Endpoint> endpoint;
  if (n == 1 && s[0] == "health") {
    endpoint = Endpoint{{"GET"}, true, [](const Caller&, const std::string&, const RequestBody&) {
                          return reply(json::object{{"status", "ok"}});
                        }};
  } else if (n == 1 && s[0] == "register") {
    endpoint = Endpoint{{"POST"}, true, [&svc](const Caller&, const std::string&, const RequestBody& b) {
                          const auto auth = svc.registerUser(b.string("invite"), b.string("username"),
                                                             b.optString("display_name").value_or(""),
                                                             b.secret("password"), b.optString("device").value_or(""));
                          ApiReply r = reply(auth, 201);
                          r.userId = auth.user.id;
                          return r;
                        }};
  } else if (n == 1 && s[0] == "login") {
    endpoint = Endpoint{{"POST"}, true, [&svc, &request](const Caller&, const std::string&, const RequestBody& b) {
                          const auto auth = svc.login(b.string("username"), b.secret("password"),
                                                      b.optString("device").value_or(""), request.peer);
                          ApiReply r = reply(auth);
                          r.userId = auth.user.id;
                          return r;
                        }};
  } else if (n == 1 && s[0] == "logout") {
    endpoint = Endpoint{{"POST"}, false, [&svc, &request](const Caller&, const std::string&, const RequestBody&) {
                          svc.logout(request.bearer);
                          return reply(emptyObject);
                        }};
  } else if (n == 1 && s[0] == "sync") {
    endpoint = Endpoint{{"GET"}, false, [&svc, query](const Caller& who, const std::string&, const RequestBody&) {
                          std::int64_t after = 0;
                          if (const auto text = queryValue(query, "after")) {
                            const auto value = decimal(*text);
                            if (!value) throw ServiceError(400, "Параметр after должен быть целым числом не меньше 0");
                            after = *value;
                          }
                          return reply(svc.sync(who.user(), after));
                        }};
  } else if (n == 1 && s[0] == "invites") {
    endpoint = Endpoint{{"POST"}, false, [&svc](const Caller& who, const std::string&, const RequestBody& b) {
                          return reply(svc.newInvite(who.user(), b.integer("days")), 201);
                        }};
  } else if (n == 1 && s[0] == "contacts") {
    endpoint = Endpoint{{"POST"}, false, [&svc](const Caller& who, const std::string&, const RequestBody& b) {
                          return reply(ContactWrap{svc.addFriend(who.user(), b.string("friend_id"))});
                        }};
  } else if ((n == 2 || (n == 3 && s[2] == "accept")) && s[0] == "contacts") {
    const auto id = decimal(s[1]);
    if (!id) throw ServiceError(404, "Друг не найден");
    if (n == 3) {
      endpoint = Endpoint{{"POST"}, false, [&svc, id](const Caller& who, const std::string&, const RequestBody&) {
                            return reply(ContactWrap{svc.acceptFriend(who.user(), *id)});
                          }};
    } else {
      endpoint = Endpoint{{"PATCH", "DELETE"}, false,
                          [&svc, id](const Caller& who, const std::string& method, const RequestBody& b) {
                            if (method == "DELETE") {
                              svc.removeFriend(who.user(), *id);
                              return reply(emptyObject);
                            }
                            return reply(ContactWrap{svc.updateFriend(
                                who.user(), *id, b.optString("folder"), b.optBoolean("allow_their_tasks"))});
                          }};
    }
  } else if (n == 1 && s[0] == "tasks") {
    endpoint = Endpoint{{"POST"}, false, [&svc](const Caller& who, const std::string&, const RequestBody& b) {
                          NewTask task{b.string("assignee"), b.string("title"), b.optString("notes").value_or(""),
                                       b.optString("deadline"), b.optBoolean("deadline_has_time").value_or(false)};
                          return reply(svc.createTask(who, task), 201);
                        }};
    endpoint->sessionInChange = true;
  } else if (n == 2 && s[0] == "tasks") {
    const std::string id(s[1]);
    endpoint = Endpoint{{"GET", "PATCH", "DELETE"}, false,
                        [&svc, id](const Caller& who, const std::string& method, const RequestBody& b) {
                          if (method == "GET") return reply(svc.task(who.user(), id));
                          if (method == "DELETE") {
                            svc.deleteTask(who, id);
                            return reply(emptyObject);
                          }
                          TaskEdit edit{b.optString("title"), b.optString("notes"), b.optString("deadline"),
                                        b.optBoolean("deadline_has_time")};
                          return reply(svc.editTask(who, id, edit));
                        }};
    endpoint->sessionInChange = true;
  } else if (n == 3 && s[0] == "tasks" && s[2] == "comments") {
    const std::string id(s[1]);
    endpoint = Endpoint{{"POST"}, false, [&svc, id](const Caller& who, const std::string&, const RequestBody& b) {
                          svc.comment(who, id, b.string("comment"));
                          return reply(emptyObject);
                        }};
    endpoint->sessionInChange = true;
  } else if (n == 3 && s[0] == "tasks" && isTaskAction(s[2])) {
    const std::string id(s[1]), action(s[2]);
    endpoint = Endpoint{{"POST"}, false, [&svc, id, action](const Caller& who, const std::string&, const RequestBody& b) {
                          return reply(svc.act(who, id, action, b.optString("comment").value_or("")));
                        }};
    endpoint->sessionInChange = true;
  }
  if (!endpoint && n == 1 && s[0] == "account") {
    endpoint = Endpoint{{"DELETE"}, false, [&svc, &request](const Caller& who, const std::string&, const RequestBody& b) {
                          svc.deleteAccount(who.user(), b.secret("password"), request.peer);
                          return reply(emptyObject);
                        }};
  }
  if (!endpoint) return error(404, notFoundPath);
  if (std::find(endpoint->methods.begin(), endpoint->methods.end(), request.method) == endpoint->methods.end()) {
    return error(405, "Этот адрес не принимает запрос " + request.method.substr(0, 16));
  }
  // A change of a shared task checks the token in its own transaction. Refused before it got
  // that far, it has the token checked here after all: a client hears of a bad token first.
  const bool inChange = endpoint->sessionInChange && request.method != "GET" && !request.bearer.empty();
  std::optional<Caller> who;
  if (endpoint->anonymous) {
    who.emplace(0);
  } else if (inChange) {
    who = Caller::withToken(request.bearer);
  } else {
    const auto user = authenticate(request.bearer);
    if (!user) return unauthorized();
    who.emplace(*user);
  }
  const auto refuse = [&](ApiReply refusal) {
    if (inChange && !who->checked()) {
      const auto user = authenticate(request.bearer);
      if (!user) return unauthorized();
      who->checkedAs(*user);
    }
    refusal.userId = who->user();
    return refusal;
  };
  if (request.body.size() > maxJsonBody) return refuse(jsonTooLarge());
  try {
    const RequestBody body(request.body);
    ApiReply r = endpoint->work(*who, request.method, body);
    if (r.userId == 0) r.userId = who->user();
    return r;
  } catch (const NotSignedIn&) {
    return unauthorized();
  } catch (const ServiceError& e) {
    ApiReply refusal = error(e.status(), e.what());
    refusal.retryAfter = static_cast<unsigned>(e.retryAfter().count());
    return refuse(std::move(refusal));
  }
}

std::optional<std::int64_t> ServiceApi::authenticate(std::string_view bearer) { return service_.authenticate(bearer); }

std::optional<SessionRef> ServiceApi::signIn(std::string_view bearer) { return service_.signIn(bearer); }

std::int64_t ServiceApi::currentSeq() { return service_.currentSeq(); }

std::optional<std::int64_t> ServiceApi::helloSeq(const SessionRef& session) { return service_.helloSeq(session); }

std::vector<SessionEnd> ServiceApi::endedAmong(const std::vector<SessionRef>& sessions) {
  return service_.endedAmong(sessions);
}

ApiReply ServiceApi::checkUpload(std::int64_t user, std::string_view taskId, std::string_view name) {
  try {
    service_.checkUpload(user, std::string(taskId), name);
    return ApiReply{200, "{}", user, {}, {}};
  } catch (const ServiceError& e) {
    ApiReply r = error(e.status(), e.what());
    r.userId = user;
    return r;
  }
}

std::filesystem::path ServiceApi::newUploadTemp() { return files_->newTemp(); }

ApiReply ServiceApi::commitUpload(std::int64_t user, std::string_view taskId, std::string_view name,
                                  std::string_view mime, const std::filesystem::path& tempPath, std::int64_t size) {
  ApiReply r;
  try {
    r = reply(service_.commitUpload(user, std::string(taskId), name, mime, tempPath, size), 201);
  } catch (const ServiceError& e) {
    r = error(e.status(), e.what());
  } catch (const std::exception& e) {
    if (isOutOfSpace(e)) {
      r = outOfSpace(e);
    } else {
      r = error(500, "Не удалось сохранить файл");
      r.detail = e.what();
    }
  }
  r.userId = user;
  return r;
}

std::variant<Download, ApiReply> ServiceApi::openDownload(std::int64_t user, std::string_view attachmentId) {
  try {
    return service_.openDownload(user, std::string(attachmentId));
  } catch (const ServiceError& e) {
    ApiReply r = error(e.status(), e.what());
    r.userId = user;
    return r;
  }
}

void ServiceApi::setChangeSink(ChangeSink sink) { service_.setChangeSink(std::move(sink)); }

void ServiceApi::setSessionEndSink(SessionEndSink sink) { service_.setSessionEndSink(std::move(sink)); }

void ServiceApi::setOutsideChangeSink(OutsideChangeSink sink) { store_->hearOtherInstances(std::move(sink)); }

std::string ServiceApi::makeInvite(int days) { return service_.newInvite(std::nullopt, days).code; }

std::int64_t ServiceApi::backupTo(const std::filesystem::path& target) {
  return files_->backup(*store_, target);
}

SweepReport ServiceApi::housekeep() { return service_.sweep(); }

bool ServiceApi::deleteUser(const std::string& username) { return service_.deleteUser(username); }

}  // namespace murvel::server
