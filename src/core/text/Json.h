// JSON for the whole program: one parser setting, the compact and pretty writers, and the
// readers used on our own files and server replies (strict) and on tool arguments (lenient).
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace murvel::json {

using boost::json::array;
using boost::json::object;
using boost::json::value;

/// A JSON text that could not be read, or a document that does not have the expected shape.
/// The message names the place: "tasks[3].deadline: expected string".
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Parses one JSON text strictly: any top-level value, no comments, no trailing commas, valid
/// UTF-8 only, nesting up to 10,000 levels, and no number too large for a double.
/// Throws DecodeError.
value parse(std::string_view text);

/// Like parse, but reports failure as an empty result.
std::optional<value> tryParse(std::string_view text);

/// One line of compact JSON: no white space, slashes as they are, non-ASCII as raw UTF-8.
/// Bytes that are not valid UTF-8 (possible only in strings that came from outside the parser,
/// such as file names) are replaced by U+FFFD, so the result is always valid JSON.
std::string compact(const value& v);

/// Writes what compact(v) gives to `out`, piece by piece, so that a long document never stands
/// in memory a second time as one text. False when the stream fails.
bool writeCompact(std::FILE* out, const value& v);
/// Appends `text` as a JSON string, quoted and escaped exactly as the library's writer does it,
/// and many times faster on long texts. The bytes are not checked for UTF-8.
void appendQuoted(std::string& out, std::string_view text);

/// Indented JSON (two spaces a level), members in the order the object holds them.
std::string pretty(const value& v);

/// Replaces every invalid UTF-8 sequence in text with U+FFFD.
std::string sanitizeUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);

// Strict reading: a missing member, a null where a value is required, or a value of another
// type throws DecodeError with the path of the member.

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

  const object* obj_;
  std::string path_;
};

/// Reads a whole integer from a JSON number: int64, uint64 within range, or a double with no
/// fractional part within the 64-bit range.
std::optional<std::int64_t> asInteger(const value& v);
/// The same for a number read as a double: no fractional part and within the 64-bit range.
std::optional<std::int64_t> asInteger(double d);

// Lenient reading of tool arguments: a member of another type counts as absent.
std::optional<std::string> optString(const object& o, std::string_view key);
std::optional<bool> optBool(const object& o, std::string_view key);
std::optional<std::int64_t> optInt(const object& o, std::string_view key);
const array* optArray(const object& o, std::string_view key);
const object* optObject(const object& o, std::string_view key);

}  // namespace murvel::json
