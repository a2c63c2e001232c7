// The service's surface as one table: every endpoint under "/api" with its method and path
// pattern, who serves it, whether it needs a session and where that is checked, whether it hashes
// a password, and the work it does. The Api's router, the HTTP layer's router, the log and the
// tests all read this one list; adding an endpoint is adding a row (Endpoints.cpp).
#pragma once

#include "server/service/Api.h"
#include "server/service/Caller.h"
#include "server/service/PathPattern.h"
#include "server/service/RequestBody.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace murvel::server {

class Service;

/// Who serves an endpoint: the Api (Api::handle), or the HTTP layer itself, which streams.
enum class Server {
  api,
  events,    // the event stream
  upload,    // an attachment's body, streamed to a file
  download,  // an attachment, streamed from its file
};

/// Whether an endpoint needs a session, and where its token is checked.
enum class Session {
  none,      // anyone: signing in, registering, the health check
  checked,   // checked before the work starts
  inChange,  // checked inside the change's own write transaction (Caller::withToken)
};

/// How an endpoint reads the "{id}" segment of its path.
enum class IdRule {
  asSent,          // as received, not decoded (the Api's task ids)
  percentDecoded,  // percent-decoded; a malformed escape is a bad request (400)
  contactNumber,   // a decimal number; any other segment is a contact that does not exist (404)
};

/// What one JSON request brings to its endpoint's work.
struct EndpointCall {
  const Caller& who;
  const ApiRequest& request;
  std::string_view id;      // the "{id}" segment as sent ("" when the pattern has none)
  std::int64_t number = 0;  // that segment's value, for IdRule::contactNumber
  std::string_view query;   // the target's text after "?", still encoded
  const RequestBody& body;
};

/// The work of an endpoint the Api serves: the operation and its reply. Refusals are thrown as
/// ServiceError (or NotSignedIn), as the Service throws them.
using EndpointWork = ApiReply (*)(Service& service, const EndpointCall& call);

struct Endpoint {
  std::string_view route;  // "POST /tasks/{id}/comments": the method, one space, the path under "/api"
  Server server = Server::api;
  Session session = Session::checked;
  bool hashesPassword = false;  // runs a password hash: give it the hashing pool
  IdRule id = IdRule::asSent;
  EndpointWork work = nullptr;  // for Server::api only

  std::string_view method() const { return route.substr(0, route.find(' ')); }
  std::string_view pattern() const { return route.substr(route.find(' ') + 1); }
};

/// Every endpoint, in the order a reader finds them documented.
std::span<const Endpoint> endpoints();

enum class EndpointFound {
  no,           // no pattern has this path: 404
  otherMethod,  // the path is known, this method is not: 405
  yes,
};

struct EndpointMatch {
  EndpointFound found = EndpointFound::no;
  // yes: the row for the method and path; otherMethod: the first row with this path, which
  // shares its server and id rule with every other row of that path.
  const Endpoint* endpoint = nullptr;
  PathCaptures captures;
};

/// The row for `method` and `path` (under "/api", without the query).
///   matchEndpoint("POST", "/tasks/a1/comments") -> yes, "POST /tasks/{id}/comments", captures["id"] == "a1"
EndpointMatch matchEndpoint(std::string_view method, std::string_view path);

}  // namespace murvel::server
