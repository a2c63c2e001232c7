/*
 * Turns the members of one JSON object into C++ values, or throws a DecodeError that names the
 * member's full path. The strict readers get their value from require, which rejects absent and
 * null members, and then check its type. The optional readers ask optAny first and hand over to
 * the strict reader only when there is a value. Errors about a member all leave through fail,
 * which puts the path from at before the message. The object is held by pointer, so the parsed
 * document must outlive the reader.
 */
#include "core/text/JsonFields.h"

#include <string>

namespace murvel::json {

std::string_view kindName(boost::json::kind kind) {
  switch (kind) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

std::string decodeMessage(std::string_view path, std::string_view what) {
  std::string message;
  // The 2 is for the ": " between the parts.
  message.reserve(path.size() + 2 + what.size());
  message.append(path).append(": ").append(what);
  return message;
}

std::string wrongKind(std::string_view expected, boost::json::kind found) {
  std::string words = "expected ";
  words.append(expected).append(", found ").append(kindName(found));
  return words;
}

// if_object gives null for any other kind, which is the error case here. An empty path means the
// root, which the message calls "document".
Fields::Fields(const value& v, std::string path) : obj_(v.if_object()), path_(std::move(path)) {
  if (obj_ == nullptr) {
    throw DecodeError(decodeMessage(path_.empty() ? "document" : path_, wrongKind("object", v.kind())));
  }
}

// At the root the key stands alone ("tasks"); below "tasks[3]" the key "notes" gives
// "tasks[3].notes".
std::string Fields::at(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

std::string Fields::at(std::string_view key, std::size_t index) const {
  return at(key) + "[" + std::to_string(index) + "]";
}

void Fields::fail(std::string_view key, std::string_view what) const {
  throw DecodeError(decodeMessage(at(key), what));
}

void Fields::failKind(std::string_view key, std::string_view expected, const value& found) const {
  fail(key, wrongKind(expected, found.kind()));
}

const value* Fields::find(std::string_view key) const {
  return obj_->if_contains(boost::json::string_view(key.data(), key.size()));
}

const value& Fields::require(std::string_view key) const {
  const value* v = find(key);
  // fail never returns, so v is not null from here on.
  if (v == nullptr) fail(key, "missing");
  if (v->is_null()) fail(key, "null");
  return *v;
}

std::string Fields::string(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_string()) failKind(key, "string", v);
  return std::string(v.get_string());
}

bool Fields::boolean(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_bool()) failKind(key, "boolean", v);
  return v.get_bool();
}

std::int64_t Fields::integer(std::string_view key) const {
  const value& v = require(key);
  const auto i = asInteger(v);
  // A number that is not whole fails here too: 1.5 reads "expected integer, found number".
  if (!i) failKind(key, "integer", v);
  return *i;
}

double Fields::number(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_number()) failKind(key, "number", v);
  // Integers are accepted and converted; beyond 2^53 they may be rounded to the nearest double.
  return v.to_number<double>();
}

const array& Fields::list(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_array()) failKind(key, "array", v);
  return v.get_array();
}

const value& Fields::any(std::string_view key) const { return require(key); }

const value* Fields::optAny(std::string_view key) const {
  const value* v = find(key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

std::optional<std::string> Fields::optString(std::string_view key) const {
  // Absent and null end here; a value of another type goes on to the strict reader, which throws.
  if (optAny(key) == nullptr) return std::nullopt;
  return string(key);
}

std::optional<bool> Fields::optBoolean(std::string_view key) const {
  if (optAny(key) == nullptr) return std::nullopt;
  return boolean(key);
}

std::optional<std::int64_t> Fields::optInteger(std::string_view key) const {
  if (optAny(key) == nullptr) return std::nullopt;
  return integer(key);
}

const array* Fields::optList(std::string_view key) const {
  if (optAny(key) == nullptr) return nullptr;
  // Points into the document itself, not at a copy.
  return &list(key);
}

}  // namespace murvel::json
