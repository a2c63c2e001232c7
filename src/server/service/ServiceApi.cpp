// Serving the JSON endpoints of the table in Endpoints.h. Checks run in the order a client can act
// on: an unknown path (404) or method (405) first, then the token (401), then the body (400), then
// the operation with its own 403/404/409. A refused request changes nothing.
#include "server/service/ServiceApi.h"

#include "server/service/Endpoints.h"
#include "server/service/OutOfSpace.h"
#include "server/service/QueryValue.h"
#include "server/service/RecordReply.h"
#include "server/service/RequestBody.h"
#include "server/service/ServiceError.h"
#include "server/store/OpenStore.h"

#include <optional>

namespace murvel::server {

// The initialisers follow the order in which the members are declared. service_ is handed the
// store, the files and the hasher, so all three have to exist before it.
ServiceApi::ServiceApi(const ApiOptions& options)
    : store_(openServiceStore(options.database, options.dataDir / "murvel.db", options.readers)),
      files_(openAttachmentStore(options.dataDir, options.database)),
      hasher_(options.pwhashOps, options.pwhashMem, options.hashingChildren),
      service_(*store_, *files_, hasher_, options.housekeeping) {}

// The last net under route. A ServiceError arrives here only if thrown outside route's own try,
// for instance while a token is looked up, and then carries neither a user id nor a retry time.
// Anything else becomes the out-of-space reply or a general 500, with the exception text kept
// apart in detail.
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
  // "/tasks?since=5" gives the path "/tasks" and the query "since=5". The case without '?' is
  // chosen explicitly: npos + 1 wraps to 0, and the whole target would be taken for the query.
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  // The rows the HTTP layer serves itself never come here: to the Api they are unknown paths.
  const EndpointMatch match = matchEndpoint(request.method, path);
  // The order of the two tests matters: endpoint is looked at only once a match is known to exist.
  if (match.found == EndpointFound::no || match.endpoint->server != Server::api) return error(404, "Нет такого адреса");
  const std::string_view id = match.captures["id"];
  std::int64_t number = 0;
  if (match.endpoint->id == IdRule::contactNumber) {
    // An id that is not a decimal number cannot name a contact, so it gets the same 404 as an
    // unknown one. This comes before the method and token checks, so it wins over a 405 or 401.
    const auto value = decimalValue(id);
    if (!value) return error(404, "Друг не найден");
    number = *value;
  }
  if (match.found == EndpointFound::otherMethod) {
    // The method comes from the client, so at most 16 bytes of it are repeated in the reply.
    return error(405, "Этот адрес не принимает запрос " + request.method.substr(0, 16));
  }
  const Endpoint& endpoint = *match.endpoint;
  // A change of a shared task checks the token in its own transaction. Refused before it got
  // that far, it has the token checked here after all: a client hears of a bad token first.
  const bool inChange = endpoint.session == Session::inChange && !request.bearer.empty();
  std::optional<Caller> who;
  if (endpoint.session == Session::none) {
    // 0 stands for no user, on endpoints that need no session.
    who.emplace(0);
  } else if (inChange) {
    who = Caller::withToken(request.bearer);
  } else {
    const auto user = authenticate(request.bearer);
    if (!user) return unauthorized();
    who.emplace(*user);
  }
  // Puts the token check ahead of a refusal raised too early. createTask, for example, rejects an
  // empty title before its transaction starts; with a bad token the client must get 401, not that
  // 400. If the transaction has already checked the token, it is not looked up again and the
  // refusal goes out with the user's id.
  const auto refuse = [&](ApiReply refusal) {
    if (inChange && !who->checked()) {
      const auto user = authenticate(request.bearer);
      if (!user) return unauthorized();
      who->checkedAs(*user);
    }
    refusal.userId = who->user();
    return refusal;
  };
  // Tested before parsing, so an oversized body is never read as JSON. A body of exactly
  // maxJsonBody bytes still passes.
  if (request.body.size() > maxJsonBody) return refuse(jsonTooLarge());
  try {
    const RequestBody body(request.body);
    ApiReply r = endpoint.work(service_, EndpointCall{*who, request, id, number, query, body});
    // An id the operation set itself is kept; only 0 is filled in from the caller.
    if (r.userId == 0) r.userId = who->user();
    return r;
  } catch (const NotSignedIn&) {
    // Does not go through refuse: the token has already been turned down, and a second lookup
    // would add nothing.
    return unauthorized();
  } catch (const ServiceError& e) {
    ApiReply refusal = error(e.status(), e.what());
    // Only this handler passes the waiting time on; the one in handle drops it. It is 0 unless the
    // refusal gave one.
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

// The cleaned file name is not returned, only the go-ahead. commitUpload repeats these checks,
// because the task can be deleted while the bytes arrive. Exceptions other than ServiceError go on
// to the caller.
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

// Does not run under handle, so it turns failures into replies itself. tempPath has to be a
// temporary file of files_, as newUploadTemp gives out; any other path makes the service throw and
// ends as a 500 here.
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

// A missing attachment and one belonging to other people's task give the same 404. Failures of the
// system, such as fstat, are not caught here and reach the caller.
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

// Goes to the store, not to service_: changes made by other instances are heard there.
void ServiceApi::setOutsideChangeSink(OutsideChangeSink sink) { store_->hearOtherInstances(std::move(sink)); }

std::string ServiceApi::makeInvite(int days) { return service_.newInvite(std::nullopt, days).code; }

std::int64_t ServiceApi::backupTo(const std::filesystem::path& target) {
  return files_->backup(*store_, target);
}

SweepReport ServiceApi::housekeep() { return service_.sweep(); }

bool ServiceApi::deleteUser(const std::string& username) { return service_.deleteUser(username); }

}  // namespace murvel::server
