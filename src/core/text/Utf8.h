// Checking and repairing UTF-8 bytes that came from outside: command lines, protocol lines, file
// names, and the JSON written from them.
#pragma once

#include <string>
#include <string_view>

namespace murvel::text {

/// True when every byte belongs to a well-formed UTF-8 sequence (no overlong forms, no
/// surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

/// Replaces every invalid UTF-8 sequence in text with U+FFFD.
std::string sanitizeUtf8(std::string_view text);

}  // namespace murvel::text
