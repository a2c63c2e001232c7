// The request target as the HTTP layer routes it, by the table of endpoints (Endpoints.h): which
// of the few requests it serves itself (the event stream and file transfers) and which it hands to
// the Api as they stand.
//
// Ids and the upload's file name arrive percent-encoded (the client encodes each as one path
// segment or query value); they are decoded here once, and a malformed escape is a bad request
// rather than a name with a stray "%" in it.
#pragma once

#include "server/service/QueryValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace murvel::server {

enum class RouteKind {
  notFound,        // outside "/api"
  methodNotAllowed,
  badRequest,      // a malformed escape in the path or query
  json,            // anything else under "/api": Api::handle
  events,          // GET /api/events
  upload,          // POST /api/tasks/<id>/attachments?name=…
  download,        // GET /api/attachments/<id>
};

struct Route {
  RouteKind kind = RouteKind::notFound;
  std::string apiTarget;  // the target after "/api", query included (what Api::handle takes)
  std::string id;         // decoded task id (upload) or attachment id (download)
  std::string name;       // decoded file name of an upload ("" when absent)
  // The endpoint's row, "POST /tasks/{id}/comments", when method and path name one ("" else):
  // what the request was, without any id or name in it. Text of the table: it lives as long as the program.
  std::string_view endpoint;
  bool hashesPassword = false;  // the endpoint hashes a password (register, login, account deletion)
};

/// Classifies `method` and `target` (the request line's target, as received).
Route routeRequest(std::string_view method, std::string_view target);

/// Percent-decodes `text` ("+" stays "+"); nothing when an escape is not two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

/// The target with every query value left out ("/api/sync?after" for "/api/sync?after=12"), for
/// the log: query values may carry file names, and nothing else the log needs.
std::string targetForLog(std::string_view target);

}  // namespace murvel::server
