// The companion's command lines: options of its own commands, and tool arguments typed by a
// tool's input schema.
#include "cli/CommandLine.h"
#include "cli/Exit.h"
#include "cli/ToolOptions.h"
#include "core/text/JsonParse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace murvel::cli {
namespace {

using ::testing::HasSubstr;

// What a word list gives: the arguments, or the start of the usage error, or help.
struct Outcome {
  // Empty both for a usage error and for help; the other two fields tell these apart.
  std::optional<json::object> arguments;
  std::string error;
  bool help = false;
};

// Turns the three ways toolArguments can end, a return and two exception types, into one value, so
// that the table below can hold accepted and refused command lines side by side.
Outcome readTool(const std::vector<std::string>& words) {
  static const json::object schema = json::parse(R"({"type": "object", "properties": {
      "title": {"type": "string"},
      "list": {"type": "string", "enum": ["work", "personal"]},
      "days": {"type": "integer"},
      "include_done": {"type": "boolean"},
      "files": {"type": "array", "items": {"type": "string"}}}})")
                                         .as_object();
  try {
    return {toolArguments("tool", schema, words), "", false};
  } catch (const UsageError& e) {
    return {std::nullopt, e.what(), false};
  } catch (const HelpRequested& e) {
    EXPECT_EQ(e.command(), "tool");
    return {std::nullopt, "", true};
  }
}

TEST(CliArguments, ToolArgumentsFollowTheSchema) {
  // The rows pin some less obvious rules. The enum of "list" is not enforced here: "Работа" passes
  // through unchanged. A string or integer option takes the next word even if it starts with a
  // dash, so --title --days gives the title "--days". A boolean takes the next word only if it
  // reads as true or false; otherwise the option counts as true and the word is read on its own,
  // which is why "--include_done maybe" complains of a stray word but "--include_done=maybe" of a
  // bad value.
  struct Case {
    std::vector<std::string> words;
    const char* arguments;  // JSON; null when an error is expected
    const char* error = "";
  } cases[] = {
      {{}, "{}"},
      {{"--title", "Купить хлеб", "--list", "Работа"}, R"({"title": "Купить хлеб", "list": "Работа"})"},
      {{"--title=a=b"}, R"({"title": "a=b"})"},
      {{"--title", "--days"}, R"({"title": "--days"})"},
      {{"--title", ""}, R"({"title": ""})"},
      {{"--days", "3"}, R"({"days": 3})"},
      {{"--days", "-2"}, R"({"days": -2})"},
      {{"--days=+7"}, R"({"days": 7})"},
      {{"--include_done", "false"}, R"({"include_done": false})"},
      {{"--include-done", "Нет"}, R"({"include_done": false})"},
      {{"--include_done"}, R"({"include_done": true})"},
      {{"--include_done", "--days", "1"}, R"({"include_done": true, "days": 1})"},
      {{"--include_done=yes"}, R"({"include_done": true})"},
      {{"--files", "a.pdf", "--files", "b.txt"}, R"({"files": ["a.pdf", "b.txt"]})"},
      {{"--days", "3.5"}, nullptr, "--days: нужно целое число"},
      {{"--days", "99999999999999999999"}, nullptr, "--days: нужно целое число"},
      {{"--days"}, nullptr, "После --days нужно значение"},
      {{"--include_done=maybe"}, nullptr, "--include_done: нужно true или false"},
      {{"--include_done", "maybe"}, nullptr, "Лишнее слово «maybe»"},
      {{"title"}, nullptr, "Лишнее слово «title»"},
      {{"--title", "a", "--title", "b"}, nullptr, "Параметр --title указан дважды"},
      {{"--colour", "red"}, nullptr, "нет параметра --colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Outcome got = readTool(c.words);
    if (c.arguments != nullptr) {
      // Has to be an ASSERT, as the next line dereferences the optional; on failure it prints the
      // usage error that came instead.
      ASSERT_TRUE(got.arguments) << got.error;
      EXPECT_EQ(*got.arguments, json::parse(c.arguments));
    } else {
      EXPECT_FALSE(got.arguments);
      EXPECT_THAT(got.error, HasSubstr(c.error));
    }
  }
  EXPECT_TRUE(readTool({"--title", "x", "--help"}).help);
  EXPECT_FALSE(readTool({"--title", "--help"}).help);  // a value, not a request for help
}

TEST(CliArguments, CommandOptions) {
  // The false marks an option that takes no value; "server" leaves that field at its default and
  // needs one.
  static constexpr OptionSpec options[] = {{"server"}, {"password-stdin", false}};
  // A bare "--" ends the options: it is dropped itself, and "--not-an-option" after it lands among
  // the plain words next to "anna".
  const std::vector<std::string> words{"anna", "--server=https://x", "--password-stdin", "--", "--not-an-option"};
  const ParsedArgs args = parseArgs("login", words, options);
  EXPECT_EQ(args.words, (std::vector<std::string>{"anna", "--not-an-option"}));
  EXPECT_EQ(args.value("server"), "https://x");
  EXPECT_TRUE(args.has("password-stdin"));
  EXPECT_FALSE(args.value("missing"));

  struct Case {
    std::vector<std::string> words;
    const char* error;
  } refused[] = {
      {{"--password", "x"}, "нет параметра --password"},
      {{"--server"}, "После --server нужно значение"},
      {{"--password-stdin=yes"}, "пишется без значения"},
      {{"--server", "a", "--server", "b"}, "указан дважды"},
  };
  for (const Case& c : refused) {
    try {
      // The result is not needed, since getting past this call already means the words were
      // accepted. ADD_FAILURE records that without stopping, so the remaining rows still run.
      parseArgs("login", c.words, options);
      ADD_FAILURE() << c.error;
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
  EXPECT_THROW(parseArgs("login", std::vector<std::string>{"-h"}, options), HelpRequested);
}

}  // namespace
}  // namespace murvel::cli
