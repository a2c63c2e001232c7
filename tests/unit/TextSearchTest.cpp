// Case-insensitive search and character prefixes, on ordinary texts and on the long repetitive
// ones that make a position-by-position search slow.
#include "core/model/TaskItem.h"
#include "core/store/MurvelError.h"
#include "core/store/TaskRepository.h"
#include "core/text/LinearSearch.h"
#include "core/text/Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace murvel {
namespace {

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(TextSearch, FindsWhatAPlainSearchFinds) {
  const std::string ones = repeated("1", 100'000);
  struct Case {
    std::string text, needle;
    bool found;
  } cases[] = {
      {"abcabd", "abd", true},
      {"abcabcabd", "abcabd", true},  // the first attempt fails after a partial match
      {"aabaabaaab", "aabaaab", true},
      {"aabaabaab", "aabaaab", false},
      {"abc", "", true},
      {"", "a", false},
      {"ab", "abc", false},
      {ones, ones.substr(0, 50'000) + "2", false},
      {ones + "2", ones.substr(0, 50'000) + "2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " / " + c.needle.substr(0, 20));
    EXPECT_EQ(text::LinearSearch<char>(c.needle).foundIn(c.text), c.found);
  }
}

TEST(TextSearch, FoldedQueryComparesByCaseFolding) {
  struct Case {
    std::string_view text, query;
    bool equal, contained;
  } cases[] = {
      // clang-format off
      {"Купить ХЛЕБ",        "хлеб",      false, true},
      {"STRASSE",            "straße",    true,  true},   // full folding: ß is ss
      {"Straßenbahn",        "SSENB",     false, true},
      {"Отчёт",              "ОТЧЁТ",     true,  true},
      {"Оте\u0308ц",         "отёц",      false, false},  // no normalisation: e + ̈ is not ё
      {"a😀b",               "😀B",       false, true},   // a pair of surrogates is compared whole
      {"😀",                 "",          false, true},
      {"k3mf",               "K3MF",      true,  true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.query));
    const text::FoldedQuery query(c.query);
    EXPECT_EQ(query.equals(c.text), c.equal);
    EXPECT_EQ(query.containedIn(c.text), c.contained);
    EXPECT_EQ(text::equalsIgnoringCase(c.text, c.query), c.equal);
    EXPECT_EQ(text::containsIgnoringCase(c.text, c.query), c.contained);
  }
}

TEST(TextSearch, BeginsWithCharactersLooksOnlyPastThePrefix) {
  const std::string marks = repeated("\u0301", 200'000);
  struct Case {
    std::string text, prefix;
    bool begins;
  } cases[] = {
      {"личное", "личн", true},
      {"личное", "личное", true},
      {"лич", "личн", false},
      {"е\u0301", "е", false},               // the prefix ends inside "é"
      {"е" + marks, "е", false},             // however long the character goes on
      {"е" + marks + "х", "е" + marks, true},
      {"ab👍🏽", "ab👍", false},             // an emoji and its skin tone are one character
      {"a\xF0\x9F", "a", true},              // a broken sequence after the prefix
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " / " + c.prefix.substr(0, 20));
    EXPECT_EQ(text::beginsWithCharacters(c.text, c.prefix), c.begins);
    EXPECT_EQ(text::characterPrefix(c.text, text::characterCount(c.prefix)) == c.prefix, c.begins);
  }
}

TEST(TextSearch, ALongReferenceAgainstALongTitle) {
  const std::string title = repeated("ab", 300'000);
  std::vector<TaskItem> tasks(2);
  tasks[0].id = "k3mf";
  tasks[0].title = "Короткая";
  tasks[1].id = "p9q2";
  tasks[1].title = title;
  EXPECT_EQ(TaskRepository::resolve(repeated("AB", 150'000), tasks), 1u);
  EXPECT_THROW(TaskRepository::resolve(repeated("ab", 150'000) + "b", tasks), MurvelError);
}

}  // namespace
}  // namespace murvel
