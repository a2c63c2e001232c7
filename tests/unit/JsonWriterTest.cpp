// Our JSON writers against the library's: the same bytes for every byte value in a string, for
// keys, for every kind of value and for documents deeper than our own writer goes.
#include "core/text/Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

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
  const std::string mixed = "Купить «хлеб»\n\t\"молоко\"\\ 🍞\x01\x1f\x7f end";
  EXPECT_EQ(written(mixed), boost::json::serialize(boost::json::string_view(mixed)));
  EXPECT_EQ(written(""), "\"\"");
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

TEST(JsonWriter, PrettyIndentsTwoSpacesWithSpacedColons) {
  const value document = object{{"a", array{1, object{{"b", "x\ny"}}}}, {"e", array{}}};
  EXPECT_EQ(pretty(document), "{\n  \"a\" : [\n    1,\n    {\n      \"b\" : \"x\\ny\"\n    }\n  ],\n  \"e\" : []\n}");
}

}  // namespace
}  // namespace murvel::json
