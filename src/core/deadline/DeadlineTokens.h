// The words, numbers and marks a spoken deadline is made of, read in one pass over the text.
#pragma once

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace murvel::deadline {

/// No spoken form has more tokens ("в следующую пятницу в 9:30 вечера" has 8).
inline constexpr std::size_t kMaxTokens = 12;
/// Numbers saturate here, far beyond any count a form accepts.
inline constexpr std::int64_t kNumberCap = std::int64_t{1} << 40;

enum class Kind { word, number, mark };

struct Token {
  Kind kind = Kind::mark;
  icu::UnicodeString text;
  std::int64_t value = 0;  // numbers: their value, saturated at kNumberCap
  int digits = 0;          // numbers: how many digits
  bool spaced = false;     // white space before it
  bool oneSpace = false;   // exactly one U+0020 before it
  int32_t begin = 0, end = 0;  // where it stands in the text
};

/// The text as words are compared: canonically composed (so that "й" or "ё" written with a
/// combining mark is one letter), case-folded, and "ё" read as "е".
icu::UnicodeString foldedForWords(const icu::UnicodeString& text);

/// Words (letters with their combining marks), numbers (digits of any script, by value) and
/// single marks, white space and line breaks between them dropped. Nothing when there are more than
/// kMaxTokens (the pass stops there), or when a word and a number touch ("3дня").
std::optional<std::vector<Token>> tokenize(const icu::UnicodeString& text);

}  // namespace murvel::deadline
