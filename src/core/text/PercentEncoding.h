// Percent-encoding of texts for the parts of a URL that we build from outside values.
#pragma once

#include <string>
#include <string_view>

namespace murvel::text {

/// Writes every byte of text that is not an ASCII letter or digit and not one of `allowed` as
/// "%XX" (upper-case hex). Non-ASCII characters become the encodings of their UTF-8 bytes.
std::string percentEncode(std::string_view text, std::string_view allowed);

/// Encodes text as exactly one path segment: letters, digits, "-._~", the sub-delimiters
/// "!$&'()*+,;=", ":" and "@" stay; "/", "?", "#", "%", white space and the rest are encoded.
/// The segments "." and ".." are encoded too ("%2E", "%2E%2E"), so that no value can climb the
/// path: pathSegment("a/b c") == "a%2Fb%20c".
std::string pathSegment(std::string_view text);

}  // namespace murvel::text
