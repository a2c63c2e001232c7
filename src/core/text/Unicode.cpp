/*
 * Works on UTF-8 text with ICU. Trimming walks the code points in the bytes themselves, while case
 * mapping, normalisation and character counting go through a UTF-16 copy. Comparisons without case
 * fold both sides; containment goes through FoldedQuery, which folds its own text once and hands
 * it to LinearSearch. Counting and cutting by characters share one break iterator per thread,
 * which must be given the new text before each walk.
 */
#include "core/text/Unicode.h"

#include "core/text/Icu.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace murvel::text {

namespace {

// Moves begin forward and end backward over the code points that drop accepts. An ill-formed
// sequence makes c negative and stops that side, so broken bytes are kept. When everything is
// dropped, begin reaches length, the second loop does not run and the result is empty.
template <typename Pred>
std::string trimBy(std::string_view text, Pred drop) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !drop(static_cast<char32_t>(c))) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, 0, prev, c);
    if (c < 0 || !drop(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// The view borrows the string's buffer. Given a temporary, it lasts only to the end of the full
// expression, so it must be used or copied there and not stored.
std::u16string_view view(const icu::UnicodeString& u) {
  return {u.getBuffer(), static_cast<std::size_t>(u.length())};
}

icu::UnicodeString folded(std::string_view text) {
  icu::UnicodeString u = toIcu(text);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return u;
}

// Character break iterators are costly to build; each thread keeps one.
icu::BreakIterator& characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    checkIcu(status, "character break iterator");
    return it;
  }();
  return *iterator;
}

}  // namespace

bool isWhitespace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string trim(std::string_view text) { return trimBy(text, isWhitespace); }

std::string trimWithNewlines(std::string_view text) {
  return trimBy(text, [](char32_t c) { return isWhitespace(c) || isLineBreak(c); });
}

std::string lowercase(std::string_view text) {
  icu::UnicodeString u = toIcu(text);
  u.toLower(icu::Locale::getRoot());
  return fromIcu(u);
}

// Full case folding may change the length, so the folded forms are compared: "Straße" and
// "STRASSE" both fold to "strasse".
bool equalsIgnoringCase(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  return FoldedQuery(needle).containedIn(haystack);
}

// folded_ has to stay declared before search_: members are initialised in that order, and search_
// keeps a view of folded_'s characters.
FoldedQuery::FoldedQuery(std::string_view text) : folded_(view(folded(text))), search_(folded_) {}

bool FoldedQuery::equals(std::string_view text) const { return view(folded(text)) == folded_; }

// A match of a well-formed needle in a well-formed text cannot begin or end inside a surrogate
// pair, so comparing UTF-16 units finds what ICU's indexOf finds.
bool FoldedQuery::containedIn(std::string_view text) const { return search_.foundIn(view(folded(text))); }

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
  return folded(text).startsWith(folded(prefix));
}

std::string normalizeNfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  checkIcu(status, "NFC normalizer");
  const icu::UnicodeString normalized = nfc->normalize(toIcu(text), status);
  checkIcu(status, "NFC normalization");
  return fromIcu(normalized);
}

std::size_t characterCount(std::string_view text) {
  const icu::UnicodeString u = toIcu(text);
  icu::BreakIterator& it = characterIterator();
  // The iterator refers to u without copying it, so u must stay alive and unchanged throughout the
  // walk.
  it.setText(u);
  std::size_t count = 0;
  // Each next() gives the end of one character, so the boundaries after the first are counted; an
  // empty text gives 0.
  for (int32_t p = it.first(); (p = it.next()) != icu::BreakIterator::DONE;) ++count;
  return count;
}

std::string characterPrefix(std::string_view text, std::size_t n) {
  const icu::UnicodeString u = toIcu(text);
  icu::BreakIterator& it = characterIterator();
  it.setText(u);
  int32_t end = it.first();
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t next = it.next();
    if (next == icu::BreakIterator::DONE) break;
    // end is the last boundary reached: 0 when n is 0, the whole length when the characters run
    // out first.
    end = next;
  }
  return fromIcu(u.tempSubString(0, end));
}

bool beginsWithCharacters(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  // Whether a character ends where the prefix does depends on what comes before and on the one
  // code point after it, so the prefix and that code point decide.
  std::size_t end = prefix.size();
  if (end < text.size()) {
    const std::size_t limit = std::min(text.size(), end + 4);  // the longest UTF-8 sequence
    // Steps over the lead byte and its continuation bytes. With prefix "e" and a text of "e" +
    // U+0301 (65 CC 81), end goes from 1 to 3; the first character of those bytes is the accented
    // one, not "e", so the answer is false.
    for (++end; end < limit && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;) ++end;
  }
  return characterPrefix(text.substr(0, end), characterCount(prefix)) == prefix;
}

}  // namespace murvel::text
