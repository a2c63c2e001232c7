/*
 * Folds a phrase, then cuts it into the tokens that Reader matches against its word tables. Token
 * offsets count UTF-16 units of the folded string, not of the original. Reader slices digit dates
 * by them, so it must get that same string.
 */
#include "core/deadline/DeadlineTokens.h"

#include "core/text/Icu.h"
#include "core/text/Unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace murvel::deadline {

namespace {

using icu::UnicodeString;

bool isWordCharacter(UChar32 c) { return u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

bool isSpace(UChar32 c) {
  const auto ch = static_cast<char32_t>(c);
  return text::isWhitespace(ch) || text::isLineBreak(ch);
}

}  // namespace

UnicodeString foldedForWords(const UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  text::checkIcu(status, "NFC normalizer");
  UnicodeString result = nfc->normalize(text, status);
  text::checkIcu(status, "NFC normalization");
  result.foldCase(U_FOLD_CASE_DEFAULT);
  // Composing and folding come first, so "Ё" and "е" with a combining diaeresis are both "ё" by
  // now.
  result.findAndReplace(UnicodeString(u"ё"), UnicodeString(u"е"));
  return result;
}

std::optional<std::vector<Token>> tokenize(const UnicodeString& text) {
  std::vector<Token> tokens;
  int32_t gap = 0;  // where the white space before the next token starts
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (isSpace(c)) {
      i = text.moveIndex32(i, 1);
      continue;
    }
    if (tokens.size() == kMaxTokens) return std::nullopt;
    Token token;
    token.spaced = gap < i;
    token.oneSpace = i - gap == 1 && text[gap] == u' ';
    token.begin = i;
    if (u_isdigit(c)) {
      token.kind = Kind::number;
      for (; i < text.length() && u_isdigit(text.char32At(i)); i = text.moveIndex32(i, 1)) {
        // Capping at each digit keeps the product within 64 bits however long the run is.
        token.value = std::min(token.value * 10 + u_charDigitValue(text.char32At(i)), kNumberCap);
        ++token.digits;
      }
    } else if (isWordCharacter(c)) {
      token.kind = Kind::word;
      while (i < text.length() && isWordCharacter(text.char32At(i))) i = text.moveIndex32(i, 1);
    } else {
      i = text.moveIndex32(i, 1);
    }
    token.end = gap = i;
    // The substring can alias the buffer of text, which must stay alive and unchanged while the
    // tokens are in use.
    token.text = text.tempSubString(token.begin, i - token.begin);
    // Both runs above are greedy, so only a word against a number can meet here; "15:00" passes
    // because a mark separates its numbers.
    if (!token.spaced && token.kind != Kind::mark && !tokens.empty() && tokens.back().kind != Kind::mark)
      return std::nullopt;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace murvel::deadline
