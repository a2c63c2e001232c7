// Routing by name between the two tool families, and the catalogue in table order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/store/TaskRepository.h"
#include "support/TempDir.h"
#include "tools/ToolCall.h"
#include "tools/ToolRegistry.h"
#include "tools/local/LocalToolTable.h"
#include "tools/shared/SharedToolTable.h"

namespace murvel {
namespace {

// Compared with the whole result text, so a change to the sign-in wording must be made here too.
const std::string kSignIn = "Murvel не подключён к серверу: войдите в приложении (Друзья → Регистрация/Вход).";

class ToolRegistryTest : public ::testing::Test {
 protected:
  // The order of these members matters: the repository is built from the directory's path and the
  // registry from the repository, and they are destroyed in reverse. GoogleTest makes a new set
  // for each test.
  testing::TempDir dir;
  TaskRepository repo{dir.path()};
  ToolRegistry tools{repo};
};

TEST_F(ToolRegistryTest, CatalogueIsTheLocalTableThenTheSharedOne) {
  std::vector<std::string> expected;
  for (const LocalToolEntry& tool : localToolTable()) expected.emplace_back(tool.name);
  for (const SharedToolEntry& tool : sharedToolTable()) expected.emplace_back(tool.name);
  // Adding or removing a tool means changing this number. It also stops two empty tables from
  // matching an empty catalogue.
  ASSERT_EQ(expected.size(), 21u);

  std::vector<std::string> listed;
  for (const json::value& tool : tools.tools()) listed.emplace_back(tool.at("name").as_string());
  // Vector equality compares position by position, so a swapped pair fails as well as a missing
  // name.
  EXPECT_EQ(listed, expected);
}

TEST_F(ToolRegistryTest, NamesRouteExactlyToTheirFamily) {
  struct Case {
    std::string name;
    std::string text;
    bool isError;
  } cases[] = {
      // Without a saved account every shared tool stops at the sign-in.
      {"friends", kSignIn, true},
      {"download_attachment", kSignIn, true},
      {"list_groups", "• Работа (id: work) — открыто 0\n• Личное (id: personal) — открыто 0", false},
      {"Friends", "Неизвестный инструмент Friends", true},
      {"friends ", "Неизвестный инструмент friends ", true},
      {"", "Неизвестный инструмент ", true},
  };
  for (const Case& c : cases) {
    // The quotes make a trailing space or an empty name visible in a failure message.
    SCOPED_TRACE("«" + c.name + "»");
    const ToolResult result = runTool(tools, c.name, {});
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.isError, c.isError);
  }
}

TEST_F(ToolRegistryTest, SharedToolsLeaveTheTaskFileAlone) {
  EXPECT_TRUE(runTool(tools, "shared_overview", {}).isError);
  // Checked after the call, so this covers building the repository and registry as well as the
  // refused tool: none of them may create either file.
  EXPECT_FALSE(std::filesystem::exists(repo.lockURL()));
  EXPECT_FALSE(std::filesystem::exists(repo.fileURL()));
}

}  // namespace
}  // namespace murvel
