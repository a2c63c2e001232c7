// What tab completion offers for a murvel command line, from a small catalogue and the group
// registry.
#include "cli/Completion.h"
#include "core/model/TaskGroups.h"
#include "core/text/JsonParse.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::cli {
namespace {

// The group registry is set through static calls and outlives a single test, so the fixture
// installs two known groups before a test and puts the defaults back afterwards.
class Completion : public ::testing::Test {
 protected:
  // The "group" property of rename_group has no enum in the catalogue below, so the values offered
  // for --group come from here, as the ids work and g7q2 rather than the titles.
  void SetUp() override { TaskGroups::setCurrent({{"work", "Работа", "briefcase.fill"}, {"g7q2", "Дача", "house.fill"}}); }
  void TearDown() override { TaskGroups::setCurrent(TaskGroups::defaults()); }
};

TEST_F(Completion, OffersCommandsToolsOptionsAndValues) {
  static constexpr OptionSpec loginOptions[] = {{"server"}, {"password-stdin", false}};
  static constexpr std::string_view friendsSubcommands[] = {"add", "accept"};
  static constexpr OptionSpec friendsOptions[] = {{"folder"}};
  const std::array<CommandSpec, 4> commands{{
      {"login", {}, loginOptions}, {"logout", {}, {}}, {"friends", friendsSubcommands, friendsOptions}, {"tools", {}, {}}}};
  // "friends" is a tool as well as a command; the command is what runs.
  const json::array catalogue = json::parse(R"([
      {"name": "friends", "inputSchema": {"type": "object", "properties": {}}},
      {"name": "add_task", "inputSchema": {"type": "object", "properties": {
          "title": {"type": "string"}, "list": {"type": "string", "enum": ["work", "g7q2"]},
          "deadline": {"type": "string"}}}},
      {"name": "add_group", "inputSchema": {"type": "object", "properties": {"title": {"type": "string"}}}},
      {"name": "rename_group", "inputSchema": {"type": "object", "properties": {
          "group": {"type": "string"}, "title": {"type": "string"}}}},
      {"name": "export_tasks", "inputSchema": {"type": "object", "properties": {
          "format": {"type": "string", "enum": ["markdown", "json"]}, "include_done": {"type": "boolean"}}}},
      {"name": "list_groups", "inputSchema": {"type": "object", "properties": {}}}])")
                                    .as_array();
  // The last entry of words is the one being completed; an empty string there means that a new
  // word is about to start.
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  // What is offered depends on the words before the last one. After --server, which needs a value,
  // nothing is offered, while after --password-stdin, which takes none, the options come again. A
  // subcommand is offered until one has been given, and an option with its value does not count as
  // one: "friends --folder Дом ac" still completes to accept, but "friends accept a" gives
  // nothing. Options already typed stay on offer, as with --title after "--title x". Free text
  // such as a title gets no suggestions, a boolean gets true and false, and --include-done is
  // understood as include_done.
  const Case cases[] = {
      // words after "murvel"                      offered
      {{""}, {"login", "logout", "friends", "tools", "add_task", "add_group", "rename_group", "export_tasks",
              "list_groups", "--help", "--version"}},
      {{"f"},                                      {"friends"}},
      {{"add_"},                                   {"add_task", "add_group"}},
      {{"lo"},                                     {"login", "logout"}},
      {{"add_task", "--l"},                        {"--list"}},
      {{"add_task", ""},                           {"--title", "--list", "--deadline", "--help"}},
      {{"add_task", "--title", "x", "--"},         {"--title", "--list", "--deadline", "--help"}},
      {{"add_task", "--list", ""},                 {"work", "g7q2"}},
      {{"add_task", "--list", "g"},                {"g7q2"}},
      {{"rename_group", "--group", ""},            {"work", "g7q2"}},
      {{"export_tasks", "--format", ""},           {"markdown", "json"}},
      {{"export_tasks", "--include-done", ""},     {"true", "false"}},
      {{"export_tasks", "--include_done", "--f"},  {"--format"}},
      {{"add_task", "--title", ""},                {}},
      {{"add_task", "--list=work", "--d"},         {"--deadline"}},
      {{"add_task", "word"},                       {}},
      {{"list_groups", ""},                        {"--help"}},
      {{"login", ""},                              {"--server", "--password-stdin", "--help"}},
      {{"login", "--"},                            {"--server", "--password-stdin", "--help"}},
      {{"login", "--server", ""},                  {}},
      {{"login", "--password-stdin", ""},          {"--server", "--password-stdin", "--help"}},
      {{"login", "--server", "http://x", "--p"},   {"--password-stdin"}},
      {{"login", "anna", "--s"},                   {"--server"}},
      {{"logout", ""},                             {"--help"}},
      {{"friends", ""},                            {"add", "accept", "--folder", "--help"}},
      {{"friends", "a"},                           {"add", "accept"}},
      {{"friends", "--folder", "Дом", "ac"},        {"accept"}},
      {{"friends", "accept", ""},                  {"--folder", "--help"}},
      {{"friends", "accept", "a"},                 {}},
      {{"nosuch", ""},                             {}},
  };
  for (const Case& c : cases) {
    std::string line;
    // Adds a space after each word, so an empty last word still shows in the trace as a trailing
    // blank.
    for (const std::string& word : c.words) line += word + " ";
    SCOPED_TRACE(line);
    // Compares whole lists, so order counts too: commands come before tools, and --help and
    // --version come last. A second "friends" from the catalogue would also fail here.
    EXPECT_EQ(completions(commands, catalogue, c.words), c.offered);
  }
}

}  // namespace
}  // namespace murvel::cli
