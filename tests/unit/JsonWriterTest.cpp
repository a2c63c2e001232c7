// Our JSON writers against the library's: the same bytes for every byte value in a string, for
// keys, for every kind of value and for documents deeper than our own writer goes.
#include "core/text/JsonWriters.h"

#include "core/text/Utf8.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace murvel::json {
namespace {

std::string written(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

TEST(JsonWriter, QuotesEveryByteAsTheLibraryDoes) {
  for (int c = 0; c < 256; ++c) {
    const std::string text = "a" + std::string(1, static_cast<char>(c)) + "b";
    EXPECT_EQ(written(text), boost::json::serialize(boost::json::string_view(text))) << "byte " << c;
  }
  // Long texts are scanned a word at a time: every byte at every place of a word, and across two.
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(17, 'x');
      text[at] = static_cast<char>(c);
      ASSERT_EQ(written(text), boost::json::serialize(boost::json::string_view(text))) << "byte " << c << " at " << at;
    }
  }
  const std::string mixed = "Купить «хлеб»\n\t\"молоко\"\\ 🍞\x01\x1f\x7f end";
  EXPECT_EQ(written(mixed), boost::json::serialize(boost::json::string_view(mixed)));
  EXPECT_EQ(written(""), "\"\"");
}

// The checking form writes the same bytes and finds what the UTF-8 check finds, in one pass.
TEST(JsonWriter, QuotingWithTheUtf8CheckWritesTheSameAndFindsBrokenBytes) {
  std::vector<std::string> texts = {
      "", "Купить «хлеб»\n\t\"молоко\"\\ 🍞\x01 end", "ж€🍞", "\xd0", "x\xd0", "\xd0\"", "\xc0\xaf",
      "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x9f\x8d", "\xff", "\x80\x80\x80\x80",
      std::string(20, 'x') + "ё\n", "abcdefgh\xe2\x82\xac" "abcdefg\xe2\x82",
  };
  // Every byte at every place of a word, and across two.
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at < 17; at += 4) {
      std::string text(17, 'x');
      text[at] = static_cast<char>(c);
      texts.push_back(text);
    }
  }
  // Broken bytes at every place of a long text of Cyrillic among ASCII, which is checked sixteen
  // bytes at a time: a lone lead byte, a lone continuation byte, an overlong pair, a lead byte
  // before a space, a three-byte character and a quote.
  const std::string cyrillic = "Купить хлеб и молоко, Отчёт за квартал: ";
  for (const char* insert : {"\xd0", "\xb0", "\xc1\x81", "\xd1 ", "€", "\""}) {
    for (std::size_t at = 0; at <= 40; ++at) {
      std::string text = cyrillic;
      texts.push_back(text.insert(at, insert));
    }
  }
  for (const std::string& text : texts) {
    std::string checked;
    const bool valid = appendQuotedChecked(checked, text);
    ASSERT_EQ(checked, written(text)) << ::testing::PrintToString(text);
    ASSERT_EQ(valid, text::isValidUtf8(text)) << ::testing::PrintToString(text);
  }
}

TEST(JsonWriter, CompactIsTheLibrarysSerialization) {
  value deep = array{};
  for (int i = 0; i < 200; ++i) deep = array{deep, object{{"k\n", i}}};
  const value document = object{
      {"id", 1.8446744073709552e19},
      {"n", -7},
      {"min", std::numeric_limits<std::int64_t>::min()},
      {"u", std::uint64_t{18446744073709551615ULL}},
      {"f", 0.1},
      {"b", true},
      {"z", nullptr},
      {"empty", object{}},
      {"none", array{}},
      {"text", "строка\nс \"кавычками\""},
      {"deep", deep},
  };
  EXPECT_EQ(compact(document), boost::json::serialize(document));
}

// Written to a stream piece by piece, a large reply is byte for byte the compact text, with broken
// UTF-8 repaired as compact() repairs it.
TEST(JsonWriter, WritingToAStreamGivesTheCompactText) {
  array tasks;
  for (int i = 0; i < 3000; ++i) {
    tasks.push_back(object{{"id", i}, {"title", "Задача \"" + std::to_string(i) + "\"\n"}, {"done", i % 2 == 0}});
  }
  value small = object{{"a", array{1, 2.5, nullptr}}, {"b", std::string("bad \xff byte")}};
  value large = object{{"jsonrpc", "2.0"},
                       {"result", object{{"tasks", tasks}, {"long", std::string(200'000, 'x')}, {"small", small}}},
                       {"bad \xc3 key", array{tasks, small}}};
  for (const value* v : {&small, &large}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writeCompact(file, *v));
    std::string bytes(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    EXPECT_EQ(bytes, compact(*v));
  }
}

TEST(JsonWriter, PrettyIndentsTwoSpacesWithSpacedColons) {
  const value document = object{{"a", array{1, object{{"b", "x\ny"}}}}, {"e", array{}}};
  EXPECT_EQ(pretty(document), "{\n  \"a\" : [\n    1,\n    {\n      \"b\" : \"x\\ny\"\n    }\n  ],\n  \"e\" : []\n}");
}

}  // namespace
}  // namespace murvel::json
