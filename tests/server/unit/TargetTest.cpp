// The HTTP layer's routing: which requests it serves itself, with their ids and the upload's name
// decoded, which it hands to the Api as they stand, and which endpoints hash a password.
#include "server/http/Target.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace murvel::server::testing {
namespace {

// Runs a table of requests through routeRequest and compares every field of the Route it returns.
// A row gives the method and the raw target, then the kind, the decoded id and name, and the
// endpoint, which is empty where no known endpoint matches. The target for the Api is not in the
// table but derived from the row.
TEST(Target, RoutesByTheTableOfEndpoints) {
  using enum RouteKind;
  struct Case {
    std::string_view method, target;
    RouteKind kind;
    std::string_view id, name, endpoint;
  };
  // The path is split before it is decoded: "..%2F..%2Fmurvel.db" is one segment and gives the id
  // "../../murvel.db", while the plain slash in "a/b" makes a second segment and the request goes
  // to the Api as json. A plus sign stays a plus, and only "%2B" is turned into one. A broken
  // escape wins over a wrong method: GET on the attachments of a task is methodNotAllowed with
  // name=a, but badRequest with name=%.
  const Case cases[] = {
      // clang-format off
      // method  target                                            kind              id      name     endpoint
      {"GET",    "/index.html",                                     notFound,         "",     "",      ""},
      {"GET",    "/apis",                                           notFound,         "",     "",      ""},
      {"GET",    "/api",                                            json,             "",     "",      ""},
      {"GET",    "/api/health",                                     json,             "",     "",      "GET /health"},
      {"GET",    "/api/sync?after=3",                               json,             "",     "",      "GET /sync"},
      {"PUT",    "/api/tasks",                                      json,             "",     "",      ""},
      {"GET",    "/api/nothing",                                    json,             "",     "",      ""},
      {"GET",    "/api/contacts/abc",                               json,             "",     "",      ""},
      {"POST",   "/api/tasks/a%2F1/comments",                       json,             "",     "",      "POST /tasks/{id}/comments"},
      {"GET",    "/api/events",                                     events,           "",     "",      "GET /events"},
      {"GET",    "/api/events?x=1",                                 events,           "",     "",      "GET /events"},
      {"DELETE", "/api/events",                                     methodNotAllowed, "",     "",      ""},
      {"GET",    "/api/events/",                                    json,             "",     "",      ""},
      {"POST",   "/api/tasks/a%20b/attachments?name=%D1%84%2B.txt", upload,           "a b",  "ф+.txt", "POST /tasks/{id}/attachments"},
      {"POST",   "/api/tasks/t/attachments?name=a+b",               upload,           "t",    "a+b",   "POST /tasks/{id}/attachments"},
      {"POST",   "/api/tasks/t/attachments",                        upload,           "t",    "",      "POST /tasks/{id}/attachments"},
      {"GET",    "/api/tasks/t/attachments?name=a",                 methodNotAllowed, "t",    "a",     ""},
      {"POST",   "/api/tasks/%2/attachments?name=a",                badRequest,       "",     "",      ""},
      {"POST",   "/api/tasks/t/attachments?name=%zz",               badRequest,       "",     "",      ""},
      {"GET",    "/api/tasks/t/attachments?name=%",                 badRequest,       "",     "",      ""},
      {"GET",    "/api/attachments/..%2F..%2Fmurvel.db",            download,         "../../murvel.db", "", "GET /attachments/{id}"},
      {"GET",    "/api/attachments/",                               download,         "",     "",      "GET /attachments/{id}"},
      {"POST",   "/api/attachments/abc",                            methodNotAllowed, "abc",  "",      ""},
      {"DELETE", "/api/attachments/%G0",                            badRequest,       "",     "",      ""},
      {"GET",    "/api/attachments/a/b",                            json,             "",     "",      ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Names the failing row, since all rows share the same checks.
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    const Route route = routeRequest(c.method, c.target);
    EXPECT_EQ(route.kind, c.kind);
    EXPECT_EQ(route.id, c.id);
    EXPECT_EQ(route.name, c.name);
    EXPECT_EQ(route.endpoint, c.endpoint);
    // The Api gets the target without its first four characters, "/api", and otherwise undecoded:
    // "/api/sync?after=3" becomes "/sync?after=3", and "/api" alone becomes empty. This holds for
    // badRequest and methodNotAllowed rows too; only notFound has no target for the Api.
    EXPECT_EQ(route.apiTarget, c.kind == notFound ? "" : c.target.substr(4));
    // No row of this table is an endpoint that hashes a password; those have the test below.
    EXPECT_FALSE(route.hashesPassword);
  }
}

// The flag depends on the method and the whole path together, so each endpoint that hashes stands
// beside near misses that must not.
TEST(Target, SigningInRegisteringAndDeletingTheAccountHashAPassword) {
  struct Case {
    std::string_view method, target;
    bool hashes;
  };
  // A query changes nothing, so "/api/login?x=1" still hashes. Another method, a trailing slash or
  // a missing "/api" makes it a different request: GET on "/api/login", POST on "/api/login/" and
  // POST on "/login" all give false.
  const Case cases[] = {
      // clang-format off
      {"POST", "/api/register", true},   {"POST", "/api/login", true},     {"DELETE", "/api/account", true},
      {"POST", "/api/login?x=1", true},  {"GET", "/api/login", false},     {"POST", "/api/account", false},
      {"POST", "/api/logout", false},    {"POST", "/api/login/", false},   {"POST", "/login", false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    // Only the flag is compared here; a new endpoint that hashes a password needs a row in this
    // table, as the one above expects false throughout.
    EXPECT_EQ(routeRequest(c.method, c.target).hashesPassword, c.hashes);
  }
}

}  // namespace
}  // namespace murvel::server::testing
