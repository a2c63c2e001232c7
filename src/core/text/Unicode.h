// Unicode text helpers over ICU: the two trimming sets, case mapping, case-insensitive
// comparison and user-perceived characters (grapheme clusters). All texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murvel::text {

/// White space: the Unicode space separators (general category Zs) and the horizontal tab.
bool isWhitespace(char32_t c);
/// Line breaks: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c);

/// Removes white space from both ends (line breaks stay).
std::string trim(std::string_view text);
/// Removes white space and line breaks from both ends.
std::string trimWithNewlines(std::string_view text);

/// Lower-cases without regard to any locale ("Завтра" -> "завтра", "İ" -> "i̇").
std::string lowercase(std::string_view text);

/// Case-insensitive equality and containment by Unicode case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix);

/// Canonical composition (NFC): "e" + combining acute becomes "é". Byte order of two NFC texts is
/// their Unicode scalar order after canonical normalisation.
std::string normalizeNfc(std::string_view text);

/// Number of user-perceived characters ("é" written as e + combining accent counts once).
std::size_t characterCount(std::string_view text);
/// The first n user-perceived characters (the whole text when it is shorter).
std::string characterPrefix(std::string_view text, std::size_t n);

}  // namespace murvel::text
