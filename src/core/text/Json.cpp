/*
 * Decides when a JSON number counts as a whole 64-bit integer, whichever of the three number kinds
 * the value holds.
 */
#include "core/text/Json.h"

#include <cmath>
#include <limits>

namespace murvel::json {

// 3.0 gives 3 and 3.5 gives nothing. The range test must precede the cast, which is undefined for
// a double outside int64.
std::optional<std::int64_t> asInteger(double d) {
  // 2^63 is the first double outside the int64 range.
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> asInteger(const value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      return v.get_int64();
    case boost::json::kind::uint64:
      // Compared while still unsigned: after the cast 9223372036854775808 would be negative.
      if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(v.get_uint64());
    case boost::json::kind::double_:
      return asInteger(v.get_double());
    default:
      return std::nullopt;
  }
}

}  // namespace murvel::json
