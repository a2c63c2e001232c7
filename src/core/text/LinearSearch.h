// Substring search in time linear in both texts, whatever they hold. The library searches
// (std::string::find, ICU's indexOf) compare anew at every position, so a long reference that
// almost matches a long title ("aaa…ab" in "aaa…a") costs the product of their lengths.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace murvel::text {

/// One needle prepared once (Knuth–Morris–Pratt) and looked for in any number of texts.
template <class Char>
class LinearSearch {
 public:
  explicit LinearSearch(std::basic_string_view<Char> needle) : needle_(needle), border_(needle.size(), 0) {
    // border_[i]: the length of the longest proper prefix of needle[0..i] that is also its suffix.
    for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
      while (k > 0 && needle_[i] != needle_[k]) k = border_[k - 1];
      if (needle_[i] == needle_[k]) ++k;
      border_[i] = k;
    }
  }

  /// Whether the needle occurs in `text` (the empty needle occurs everywhere).
  bool foundIn(std::basic_string_view<Char> text) const {
    if (needle_.empty()) return true;
    if (text.size() < needle_.size()) return false;
    for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
      while (k > 0 && text[i] != needle_[k]) k = border_[k - 1];
      if (text[i] == needle_[k] && ++k == needle_.size()) return true;
    }
    return false;
  }

 private:
  std::basic_string_view<Char> needle_;  // the caller keeps the needle alive
  std::vector<std::size_t> border_;
};

}  // namespace murvel::text
