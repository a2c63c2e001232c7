/*
 * Parses a text with Boost.JSON, then searches the finished tree for numbers that are not finite,
 * so a caller gets either a complete usable document or a failure.
 */
#include "core/text/JsonParse.h"

#include <boost/json/parse.hpp>

#include <cmath>
#include <vector>

namespace murvel::json {

namespace {

bool hasInfinity(const value& root) {
  // Iterative, so that deep documents cannot exhaust the stack.
  std::vector<const value*> pending{&root};
  while (!pending.empty()) {
    const value* v = pending.back();
    pending.pop_back();
    switch (v->kind()) {
      case boost::json::kind::double_:
        // A literal too large for a double, such as 1e400, can arrive as infinity without a parse
        // error.
        if (!std::isfinite(v->get_double())) return true;
        break;
      case boost::json::kind::array:
        for (const value& e : v->get_array()) pending.push_back(&e);
        break;
      case boost::json::kind::object:
        for (const auto& m : v->get_object()) pending.push_back(&m.value());
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

value parse(std::string_view text) {
  boost::json::parse_options options;
  // The library's default limit is 32 levels.
  options.max_depth = 10000;
  boost::system::error_code ec;
  value v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec, {}, options);
  if (ec) throw DecodeError(ec.message());
  if (hasInfinity(v)) throw DecodeError("number out of range");
  return v;
}

std::optional<value> tryParse(std::string_view text) {
  try {
    return parse(text);
  } catch (const DecodeError&) {
    // Only DecodeError becomes an empty result; other exceptions, such as std::bad_alloc, still
    // reach the caller.
    return std::nullopt;
  }
}

}  // namespace murvel::json
