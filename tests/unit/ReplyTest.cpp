// A tool's result goes out as its parts, piece by piece: the line must be byte for byte what
// json::compact gives the reply built as a document, for any text, record and id.
#include "mcp/Reply.h"

#include "core/text/JsonWriters.h"
#include "core/text/JsonParse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace murvel {
namespace {

// The reply as a document, the way a tools/call reply is shaped.
json::object asDocument(const json::value& id, const ToolResult& result) {
  json::object body{{"content", json::array{json::object{{"type", "text"}, {"text", result.text}}}}};
  if (result.structured) {
    std::string record;
    for (const std::string& piece : *result.structured) record += piece;
    body["structuredContent"] = json::parse(record);
  }
  if (result.isError) body["isError"] = true;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(body)}};
}

std::string writtenToStream(const Reply& reply) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  if (!file) return "no temporary file";
  EXPECT_TRUE(reply.write(file.get()));
  std::string bytes(static_cast<std::size_t>(std::ftell(file.get())), '\0');
  std::rewind(file.get());
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
  return bytes;
}

TEST(Reply, AToolResultIsTheCompactTextOfItsDocument) {
  // Escapes and broken UTF-8 on both sides of the 64 KiB pieces the text is escaped in.
  std::string longText;
  while (longText.size() < 200'000) longText += "• [k7mq] «Отчёт»\t\"кв.\" \\ \x01\n";
  longText.insert(65'535, "\xd0");  // a lone lead byte where a piece ends
  longText.insert(131'072, "\"\xff");
  // Valid text whose characters of two, three and four bytes fall across the piece ends.
  std::string straddling = "a";
  while (straddling.size() < 200'000) straddling += "жё€🍞";
  // Stray continuation bytes across a piece end, after a valid first piece.
  std::string strays(65'530, 'x');
  strays += std::string(12, '\x80') + "конец";

  const RecordText record{R"({"status":"all","groups":[)", R"({"id":"work","title":"Работа","open":1,"tasks":[]}]})"};
  struct Case {
    const char* name;
    json::value id;
    ToolResult result;
  } cases[] = {
      {"plain", 7, {"ok", false, std::nullopt}},
      {"empty text", "x", {"", false, std::nullopt}},
      {"error", nullptr, {"Нужно поле title.", true, std::nullopt}},
      {"record", json::value("a\"/\n"), {"Список", false, record}},
      {"object id", json::object{{"k", json::array{1, 2.5}}}, {"a\"b\\c\x1f", false, RecordText{"{}"}}},
      {"broken text", 1, {"bad \xc3( byte", false, record}},
      {"long text", -3, {longText, false, record}},
      {"long error", 2, {longText, true, std::nullopt}},
      {"characters across pieces", 4, {straddling, false, record}},
      {"stray bytes across a piece end", 5, {strays, false, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply(c.id, c.result);
    const std::string expected = json::compact(asDocument(c.id, c.result));
    EXPECT_EQ(reply.compact(), expected);
    EXPECT_EQ(writtenToStream(reply), expected);
  }
}

TEST(Reply, AnyOtherReplyIsItsDocument) {
  const json::object message{{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object{{"tools", json::array{}}}}};
  EXPECT_EQ(Reply(message).compact(), json::compact(message));
  EXPECT_EQ(writtenToStream(Reply(message)), json::compact(message));
}

}  // namespace
}  // namespace murvel
