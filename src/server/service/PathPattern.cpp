// Path patterns: one segment at a time, without allocating.
#include "server/service/PathPattern.h"

namespace murvel::server {

std::string_view PathCaptures::operator[](std::string_view name) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (items_[i].first == name) return items_[i].second;
  }
  return {};
}

bool PathCaptures::add(std::string_view name, std::string_view value) {
  if (count_ == capacity) return false;
  // Only views are stored, so the pattern and path text must outlive the captures.
  items_[count_++] = {name, value};
  return true;
}

bool matchPathPattern(std::string_view pattern, std::string_view path, PathCaptures& captures) {
  captures = PathCaptures();
  // Filled apart from the caller's captures, so a mismatch after a captured segment still leaves
  // those empty.
  PathCaptures found;
  // Both views stand at the "/" before their next segment, or at their end.
  for (;;) {
    // One side ended first: for "/tasks/{id}" and "/tasks/a1/", the path still holds "/" when the
    // pattern is empty.
    if (pattern.empty() != path.empty()) return false;
    if (pattern.empty()) {
      captures = found;
      return true;
    }
    if (pattern.front() != '/' || path.front() != '/') return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
    const std::string_view literal = pattern.substr(0, pattern.find('/'));
    const std::string_view segment = path.substr(0, path.find('/'));
    // The size test also keeps front() and back() off an empty literal; "{}" captures under an
    // empty name.
    if (literal.size() >= 2 && literal.front() == '{' && literal.back() == '}') {
      if (!found.add(literal.substr(1, literal.size() - 2), segment)) return false;
    } else if (literal != segment) {
      return false;
    }
    pattern.remove_prefix(literal.size());
    path.remove_prefix(segment.size());
  }
}

}  // namespace murvel::server
