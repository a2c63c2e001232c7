// Checking and repairing UTF-8 bytes that came from outside: command lines, protocol lines, file
// names, and the JSON written from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murvel::text {

/// The length of the well-formed UTF-8 sequence that starts at byte `i` of `s` (1 to 4), or 0
/// when none does there.
inline std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

/// True when every byte belongs to a well-formed UTF-8 sequence (no overlong forms, no
/// surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

/// Replaces every invalid UTF-8 sequence in text with U+FFFD.
std::string sanitizeUtf8(std::string_view text);

}  // namespace murvel::text
