// The one place ICU status codes turn into exceptions, and conversions between UTF-8 and ICU text.
#pragma once

#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace murvel::icu {

/// Throws std::runtime_error naming `what` when status is a failure.
inline void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

inline ::icu::UnicodeString fromUtf8(std::string_view text) {
  return ::icu::UnicodeString::fromUTF8(::icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUtf8(const ::icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace murvel::icu
