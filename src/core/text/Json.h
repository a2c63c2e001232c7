// The JSON values of the whole program, the error of reading them, and what a JSON number means
// as an integer. Parsing, writing and the readers of members each have a file of their own.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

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

/// Reads a whole integer from a JSON number: int64, uint64 within range, or a double with no
/// fractional part within the 64-bit range.
std::optional<std::int64_t> asInteger(const value& v);
/// The same for a number read as a double: no fractional part and within the 64-bit range.
std::optional<std::int64_t> asInteger(double d);

}  // namespace murvel::json
