// Strict reading of documents whose shape we know: our own files and the service's replies. A
// missing member, a null where a value is required, or a value of another type throws
// DecodeError naming the place, worded alike wherever a document is checked:
// "tasks[3].notes: missing", "user: null", "tasks[0].isDone: expected boolean, found string".
#pragma once

#include "core/text/Json.h"

#include <boost/json/kind.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvel::json {

/// The name of a JSON type in an error message: "null", "boolean", "number", "string", "array"
/// or "object".
std::string_view kindName(boost::json::kind kind);

/// "<path>: <what>", the message of every decoding error. `path` names the member or element
/// ("tasks[3].notes"), or is "document" for the whole text.
std::string decodeMessage(std::string_view path, std::string_view what);
/// "expected <expected>, found <kind name of found>": what is wrong with a value of another type.
std::string wrongKind(std::string_view expected, boost::json::kind found);

/// A view of one JSON object during strict decoding, with its path for error messages.
class Fields {
 public:
  Fields(const value& v, std::string path);  // throws unless v is an object

  const std::string& path() const { return path_; }
  const object& raw() const { return *obj_; }

  std::string string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  double number(std::string_view key) const;
  const array& list(std::string_view key) const;
  const value& any(std::string_view key) const;

  // Optional members: absent or null give nothing; another type is still an error.
  std::optional<std::string> optString(std::string_view key) const;
  std::optional<bool> optBoolean(std::string_view key) const;
  std::optional<std::int64_t> optInteger(std::string_view key) const;
  const array* optList(std::string_view key) const;
  const value* optAny(std::string_view key) const;

  /// Path of a member or element below this object, for nested decoding.
  std::string at(std::string_view key) const;
  std::string at(std::string_view key, std::size_t index) const;

  [[noreturn]] void fail(std::string_view key, std::string_view what) const;

 private:
  const value* find(std::string_view key) const;
  const value& require(std::string_view key) const;
  [[noreturn]] void failKind(std::string_view key, std::string_view expected, const value& found) const;

  const object* obj_;
  std::string path_;
};

}  // namespace murvel::json
