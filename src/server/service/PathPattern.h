// Matching a request path against a pattern of the service's surface: "/tasks/{id}/comments".
//
// A pattern is "/"-separated segments, each either literal text or a "{name}" that captures one
// whole segment of the path, the empty one included. Nothing matches across a "/": the path has
// exactly as many segments as the pattern, and "/tasks/a/b" is never "/tasks/{id}".
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace murvel::server {

/// The segments a pattern's "{name}" parts captured, as they stand in the path (still encoded).
class PathCaptures {
 public:
  static constexpr std::size_t capacity = 2;

  /// The segment captured as `name`, or "" when the pattern has no such part.
  std::string_view operator[](std::string_view name) const;
  std::size_t size() const { return count_; }

 private:
  friend bool matchPathPattern(std::string_view, std::string_view, PathCaptures&);
  bool add(std::string_view name, std::string_view value);

  std::array<std::pair<std::string_view, std::string_view>, capacity> items_{};
  std::size_t count_ = 0;
};

/// Whether `path` (no query) has the shape of `pattern`; what its "{name}" parts captured goes
/// into `captures`, which is left empty when it does not match. A pattern with more parts to
/// capture than PathCaptures::capacity matches nothing.
///   matchPathPattern("/tasks/{id}", "/tasks/a1", c)  -> true, c["id"] == "a1"
///   matchPathPattern("/tasks/{id}", "/tasks/a1/", c) -> false
bool matchPathPattern(std::string_view pattern, std::string_view path, PathCaptures& captures);

}  // namespace murvel::server
