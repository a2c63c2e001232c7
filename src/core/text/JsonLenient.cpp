/*
 * Looks up a member and gives its value only when it has the wanted type. Absent, null and
 * mistyped members all give the same empty result, with no DecodeError.
 */
#include "core/text/JsonLenient.h"

namespace murvel::json {

namespace {
const value* member(const object& o, std::string_view key) {
  return o.if_contains(boost::json::string_view(key.data(), key.size()));
}
}  // namespace

std::optional<std::string> optString(const object& o, std::string_view key) {
  const value* v = member(o, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::optional<bool> optBool(const object& o, std::string_view key) {
  const value* v = member(o, key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<std::int64_t> optInt(const object& o, std::string_view key) {
  const value* v = member(o, key);
  if (v == nullptr) return std::nullopt;
  // 5.0 gives 5, while 5.5 and the string "5" give nothing.
  return asInteger(*v);
}

const array* optArray(const object& o, std::string_view key) {
  const value* v = member(o, key);
  // if_array is null for another kind; otherwise the pointer leads into o and lives no longer than
  // it.
  return v == nullptr ? nullptr : v->if_array();
}

const object* optObject(const object& o, std::string_view key) {
  const value* v = member(o, key);
  return v == nullptr ? nullptr : v->if_object();
}

}  // namespace murvel::json
