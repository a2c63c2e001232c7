// The table of endpoints: every row is found by its method and path with what its "{id}" took, a
// known path with another method is told apart from an unknown path, and no path can be claimed
// by two rows.
#include "server/service/Endpoints.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::server::testing {
namespace {

TEST(Endpoints, EveryRowIsFoundByItsMethodAndPath) {
  struct Case {
    std::string_view method, path, route, id;
  };
  const Case cases[] = {
      // clang-format off
      // method   path                         row                                id
      {"GET",     "/health",                   "GET /health",                     ""},
      {"POST",    "/register",                 "POST /register",                  ""},
      {"POST",    "/login",                    "POST /login",                     ""},
      {"POST",    "/logout",                   "POST /logout",                    ""},
      {"DELETE",  "/account",                  "DELETE /account",                 ""},
      {"POST",    "/invites",                  "POST /invites",                   ""},
      {"GET",     "/sync",                     "GET /sync",                       ""},
      {"GET",     "/events",                   "GET /events",                     ""},
      {"POST",    "/contacts",                 "POST /contacts",                  ""},
      {"PATCH",   "/contacts/12",              "PATCH /contacts/{id}",            "12"},
      {"DELETE",  "/contacts/x",               "DELETE /contacts/{id}",           "x"},
      {"POST",    "/contacts/12/accept",       "POST /contacts/{id}/accept",      "12"},
      {"POST",    "/tasks",                    "POST /tasks",                     ""},
      {"GET",     "/tasks/a1",                 "GET /tasks/{id}",                 "a1"},
      {"PATCH",   "/tasks/a%2F1",              "PATCH /tasks/{id}",               "a%2F1"},
      {"DELETE",  "/tasks/",                   "DELETE /tasks/{id}",              ""},
      {"POST",    "/tasks/a1/comments",        "POST /tasks/{id}/comments",       "a1"},
      {"POST",    "/tasks/accept/accept",      "POST /tasks/{id}/accept",         "accept"},
      {"POST",    "/tasks/a1/decline",         "POST /tasks/{id}/decline",        "a1"},
      {"POST",    "/tasks/a1/done",            "POST /tasks/{id}/done",           "a1"},
      {"POST",    "/tasks/a1/confirm",         "POST /tasks/{id}/confirm",        "a1"},
      {"POST",    "/tasks/comments/reopen",    "POST /tasks/{id}/reopen",         "comments"},
      {"POST",    "/tasks/a1/attachments",     "POST /tasks/{id}/attachments",    "a1"},
      {"GET",     "/attachments/f%20g",        "GET /attachments/{id}",           "f%20g"},
      // clang-format on
  };
  std::set<std::string_view> found;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    const EndpointMatch match = matchEndpoint(c.method, c.path);
    ASSERT_EQ(match.found, EndpointFound::yes);
    EXPECT_EQ(match.endpoint->route, c.route);
    EXPECT_EQ(match.captures["id"], c.id);
    found.insert(match.endpoint->route);
  }
  EXPECT_EQ(found.size(), endpoints().size()) << "a row of the table has no case here";
}

TEST(Endpoints, AKnownPathWithAnotherMethodIsNotAnUnknownPath) {
  struct Case {
    std::string_view method, path;
    EndpointFound found;
  };
  const Case cases[] = {
      // clang-format off
      {"GET",    "/tasks",              EndpointFound::otherMethod},
      {"PUT",    "/tasks/a1",           EndpointFound::otherMethod},
      {"GET",    "/tasks/a1/accept",    EndpointFound::otherMethod},
      {"DELETE", "/sync",               EndpointFound::otherMethod},
      {"POST",   "/events",             EndpointFound::otherMethod},
      {"GET",    "/contacts/x",         EndpointFound::otherMethod},
      {"get",    "/health",             EndpointFound::otherMethod},
      {"",       "/health",             EndpointFound::otherMethod},
      {"GET",    "",                    EndpointFound::no},
      {"GET",    "/",                   EndpointFound::no},
      {"GET",    "//tasks",             EndpointFound::no},
      {"GET",    "/tasks/a1/",          EndpointFound::no},
      {"POST",   "/tasks/a1/archive",   EndpointFound::no},
      {"GET",    "/attachments/a/b",    EndpointFound::no},
      {"GET",    "/health?x",           EndpointFound::no},
      {"GET",    "/api/health",         EndpointFound::no},
      {"POST",   "/contacts/1/accept/", EndpointFound::no},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    const EndpointMatch match = matchEndpoint(c.method, c.path);
    EXPECT_EQ(match.found, c.found);
    EXPECT_EQ(match.endpoint != nullptr, c.found != EndpointFound::no);
  }
}

std::vector<std::string_view> segmentsOf(std::string_view pattern) {
  std::vector<std::string_view> out;
  while (!pattern.empty()) {
    pattern.remove_prefix(1);
    out.push_back(pattern.substr(0, pattern.find('/')));
    pattern.remove_prefix(out.back().size());
  }
  return out;
}

bool isCapture(std::string_view segment) { return segment.starts_with('{') && segment.ends_with('}'); }

// Whether some path matches both patterns: as many segments, and each pair equal or a capture.
bool overlap(std::string_view a, std::string_view b) {
  const auto sa = segmentsOf(a), sb = segmentsOf(b);
  if (sa.size() != sb.size()) return false;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    if (!isCapture(sa[i]) && !isCapture(sb[i]) && sa[i] != sb[i]) return false;
  }
  return true;
}

TEST(Endpoints, NoPathCanBeClaimedByTwoRows) {
  const auto rows = endpoints();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Endpoint& a = rows[i];
    SCOPED_TRACE(a.route);
    EXPECT_TRUE(a.pattern().starts_with('/'));
    EXPECT_EQ(a.work != nullptr, a.server == Server::api) << "the Api's rows have work, the others none";
    // The row's own path, its captures filled in, is found as this row and no other.
    std::string path;
    for (const std::string_view segment : segmentsOf(a.pattern()))
      path += "/" + std::string(isCapture(segment) ? "x" : segment);
    const EndpointMatch match = matchEndpoint(a.method(), path);
    ASSERT_EQ(match.found, EndpointFound::yes);
    EXPECT_EQ(match.endpoint, &a);
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      const Endpoint& b = rows[j];
      SCOPED_TRACE(b.route);
      if (a.pattern() != b.pattern()) {
        // "/tasks/{id}" beside a "/tasks/new" would make the answer depend on the rows' order.
        EXPECT_FALSE(overlap(a.pattern(), b.pattern()));
        continue;
      }
      // One path, several methods: one server and one reading of the id for all of them.
      EXPECT_NE(a.method(), b.method());
      EXPECT_EQ(a.server, b.server);
      EXPECT_EQ(a.id, b.id);
    }
  }
}

}  // namespace
}  // namespace murvel::server::testing
