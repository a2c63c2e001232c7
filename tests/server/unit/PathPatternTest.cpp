// Path patterns: a "{name}" part captures exactly one segment, the empty one too, and nothing
// matches across a "/" or with a segment more or less.
#include "server/service/PathPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace murvel::server::testing {
namespace {

TEST(PathPattern, MatchesSegmentBySegment) {
  struct Case {
    std::string_view pattern, path;
    bool matches;
    std::string_view id;  // what "{id}" captured
  };
  const Case cases[] = {
      // clang-format off
      // pattern                 path                       matches id
      {"/tasks",                 "/tasks",                  true,   ""},
      {"/tasks",                 "/tasks/",                 false,  ""},
      {"/tasks",                 "//tasks",                 false,  ""},
      {"/tasks",                 "tasks",                   false,  ""},
      {"/tasks",                 "",                        false,  ""},
      {"/tasks",                 "/Tasks",                  false,  ""},
      {"/tasks",                 "/tasksx",                 false,  ""},
      {"/tasks/{id}",            "/tasks/a1",               true,   "a1"},
      {"/tasks/{id}",            "/tasks/",                 true,   ""},
      {"/tasks/{id}",            "/tasks",                  false,  ""},
      {"/tasks/{id}",            "/tasks/a/b",              false,  ""},
      {"/tasks/{id}",            "/tasks/a%2Fb",            true,   "a%2Fb"},
      {"/tasks/{id}/comments",   "/tasks/a1/comments",      true,   "a1"},
      {"/tasks/{id}/comments",   "/tasks//comments",        true,   ""},
      {"/tasks/{id}/comments",   "/tasks/a1/comments/",     false,  ""},
      {"/tasks/{id}/comments",   "/tasks/a1/b/comments",    false,  ""},
      {"/tasks/{id}/comments",   "/tasks/comments",         false,  ""},
      {"/{id}",                  "/",                       true,   ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.path));
    PathCaptures captures;
    EXPECT_EQ(matchPathPattern(c.pattern, c.path, captures), c.matches);
    EXPECT_EQ(captures["id"], c.id);
  }
}

TEST(PathPattern, CapturesByNameAndNoMoreThanItHoldsRoom) {
  PathCaptures captures;
  ASSERT_TRUE(matchPathPattern("/a/{first}/b/{second}", "/a/1/b/2", captures));
  EXPECT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures["first"], "1");
  EXPECT_EQ(captures["second"], "2");
  EXPECT_EQ(captures["third"], "");
  // A failed match leaves nothing of an earlier one behind.
  EXPECT_FALSE(matchPathPattern("/a/{first}/c", "/a/1/d", captures));
  EXPECT_EQ(captures.size(), 0u);
  // More parts to capture than there is room for: the pattern matches nothing.
  EXPECT_FALSE(matchPathPattern("/{a}/{b}/{c}", "/1/2/3", captures));
}

}  // namespace
}  // namespace murvel::server::testing
