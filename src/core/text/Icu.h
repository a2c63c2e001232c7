// The glue between our UTF-8 strings and ICU: the one place ICU status codes turn into
// exceptions, and the conversions to and from ICU's UTF-16 text.
#pragma once

#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace murvel::text {

/// Throws std::runtime_error naming `what` when status is a failure.
inline void checkIcu(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

/// UTF-8 text as ICU's text.
inline icu::UnicodeString toIcu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

/// ICU's text as UTF-8.
inline std::string fromIcu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace murvel::text
