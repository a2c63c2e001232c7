/*
 * Turns outside text into URL-ready ASCII byte by byte; pathSegment answers the two dot segments
 * itself and leaves every other text to percentEncode.
 */
#include "core/text/PercentEncoding.h"

namespace murvel::text {

std::string percentEncode(std::string_view text, std::string_view allowed) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
    // The byte < 0x80 test keeps non-ASCII bytes encoded whatever allowed holds: "é" (C3 A9)
    // becomes "%C3%A9".
    if (alnum || (byte < 0x80 && allowed.find(c) != std::string_view::npos)) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

std::string pathSegment(std::string_view text) {
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return percentEncode(text, "-._~!$&'()*+,;=:@");
}

}  // namespace murvel::text
