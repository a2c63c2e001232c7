// Unicode text helpers over ICU: the two trimming sets, case mapping, case-insensitive
// comparison and user-perceived characters (grapheme clusters). All texts are UTF-8.
#pragma once

#include "core/text/LinearSearch.h"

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

/// A text case-folded once and then compared with many: a reference matched against every title
/// costs its own length once, not once per title, and a containment costs the two lengths added.
class FoldedQuery {
 public:
  explicit FoldedQuery(std::string_view text);
  FoldedQuery(const FoldedQuery&) = delete;  // the search points into folded_
  FoldedQuery& operator=(const FoldedQuery&) = delete;

  /// equalsIgnoringCase(text, query).
  bool equals(std::string_view text) const;
  /// containsIgnoringCase(text, query).
  bool containedIn(std::string_view text) const;

 private:
  std::u16string folded_;
  LinearSearch<char16_t> search_;
};

/// Canonical composition (NFC): "e" + combining acute becomes "é". Byte order of two NFC texts is
/// their Unicode scalar order after canonical normalisation.
std::string normalizeNfc(std::string_view text);

/// Number of user-perceived characters ("é" written as e + combining accent counts once).
std::size_t characterCount(std::string_view text);
/// The first n user-perceived characters (the whole text when it is shorter).
std::string characterPrefix(std::string_view text, std::size_t n);
/// Whether `text` begins with the whole of `prefix`, so that the prefix does not end inside a
/// user-perceived character of `text`: characterPrefix(text, characterCount(prefix)) == prefix,
/// at a cost that grows with the prefix only, however long `text` is.
bool beginsWithCharacters(std::string_view text, std::string_view prefix);

}  // namespace murvel::text
