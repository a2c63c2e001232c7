// Records written member by member are byte for byte the compact text of the same tree.
#include "core/text/RecordWriter.h"

#include "core/text/JsonWriters.h"
#include "core/text/Utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

namespace murvel {
namespace {

// The writer comes in as an rvalue because finish() is called on one, so each test moves its
// writer in last. The pieces are joined with nothing between them, so a byte lost or doubled at a
// seam shows up in the comparison.
std::string joined(RecordWriter&& out) {
  std::string text;
  for (const std::string& piece : std::move(out).finish()) text += piece;
  return text;
}

TEST(RecordWriter, WritesWhatCompactGivesTheSameTree) {
  using namespace std::chrono;
  // 14:05:09.750 has single-digit minutes and seconds and a fraction, so padding and milliseconds
  // both have to match what formatIso8601 gives for the tree below.
  const Instant at = sys_days{year{2025} / June / 10} + hours{14} + minutes{5} + seconds{9} + milliseconds{750};
  RecordWriter out;
  out.beginObject();
  out.key("text").string("Купить «хлеб»\n\t\"молоко\"\\ 🍞\x01\x7f");
  out.key("key \"quoted\"\n").integer(-7);
  out.key("min").integer(std::numeric_limits<std::int64_t>::min());
  out.key("yes").boolean(true).key("no").boolean(false);
  out.key("at").instant(at);
  out.key("empty").beginObject().endObject();
  out.key("none").beginArray().endArray();
  out.key("nested").beginArray();
  for (int i = 0; i < 3; ++i) {
    // Each turn adds an element such as {"i":1,"inner":[1,"x"]}; the empty array after the loop
    // checks the comma between elements of different kinds.
    out.beginObject().key("i").integer(i).key("inner").beginArray().integer(i).string("x").endArray().endObject();
  }
  out.beginArray().endArray().endArray();
  out.key("tree").value(json::object{{"a", json::array{1, nullptr, "b"}}});
  out.endObject();

  json::array nested;
  for (int i = 0; i < 3; ++i) nested.push_back(json::object{{"i", i}, {"inner", json::array{i, "x"}}});
  nested.push_back(json::array{});
  // The members stand in the order of the writer calls above, since the comparison is of text and
  // not of trees.
  const json::object tree{
      {"text", "Купить «хлеб»\n\t\"молоко\"\\ 🍞\x01\x7f"},
      {"key \"quoted\"\n", -7},
      {"min", std::numeric_limits<std::int64_t>::min()},
      {"yes", true},
      {"no", false},
      {"at", formatIso8601(at)},
      {"empty", json::object{}},
      {"none", json::array{}},
      {"nested", nested},
      {"tree", json::object{{"a", json::array{1, nullptr, "b"}}}},
  };
  EXPECT_EQ(joined(std::move(out)), json::compact(tree));
}

TEST(RecordWriter, RepairsBrokenUtf8AsCompactDoes) {
  RecordWriter out;
  // The key ends in a lone lead byte; the string has a byte that UTF-8 never uses, then a
  // three-byte sequence missing its last byte. Key and value must both be repaired.
  out.beginObject().key("bad \xc3").string("x\xff\xe2\x82").endObject();
  EXPECT_EQ(joined(std::move(out)), json::compact(json::object{{"bad \xc3", "x\xff\xe2\x82"}}));
}

// A long record comes in pieces that end after whole objects, each repaired on its own, and
// together they are the compact text.
TEST(RecordWriter, ALongRecordComesInPiecesThatJoinUp) {
  RecordWriter out;
  json::array tree;
  out.beginObject().key("tasks").beginArray();
  for (int i = 0; i < 5000; ++i) {
    // Item 2500 ends in a lead byte with no continuation, so the piece holding it is valid only if
    // it was repaired. The other titles end in a newline, which has to be escaped.
    const std::string title = "Задача «" + std::to_string(i) + (i == 2500 ? "» \xd0" : "»\n");
    out.beginObject().key("i").integer(i).key("title").string(title).endObject();
    tree.push_back(json::object{{"i", i}, {"title", title}});
  }
  out.endArray().endObject();
  const RecordText pieces = std::move(out).finish();
  // More than two pieces give the loop at least two seams to check; stopping here also keeps
  // back() below from being called on an empty list.
  ASSERT_GT(pieces.size(), 2u);
  std::string text;
  // The last piece, which closes the array and the outer object, is checked only through the
  // joined text.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].back(), '}') << "piece " << i;
    EXPECT_TRUE(text::isValidUtf8(pieces[i])) << "piece " << i;
    text += pieces[i];
  }
  text += pieces.back();
  EXPECT_EQ(text, json::compact(json::object{{"tasks", tree}}));
}

}  // namespace
}  // namespace murvel
