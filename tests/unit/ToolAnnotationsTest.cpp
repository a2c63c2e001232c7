// The behaviour hints and output schemas of every tool, reviewed against what each handler does:
// hosts run a read-only tool without asking and ask before a destructive one.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/local/LocalToolTable.h"
#include "tools/shared/SharedToolTable.h"

namespace murvel {
namespace {

struct Expected {
  bool readOnly, destructive, idempotent, openWorld, returnsData;
};

// r: read-only, d: destructive, i: idempotent, o: open world, data: an output schema.
const std::map<std::string, Expected> kTools = {
    //                     r      d      i      o      data
    {"murvel_overview", {true, false, true, false, true}},
    {"list_tasks", {true, false, true, false, true}},
    {"due_tasks", {true, false, true, false, true}},
    {"export_tasks", {true, false, true, false, true}},
    {"list_groups", {true, false, true, false, true}},
    // A new task every time.
    {"add_task", {false, false, false, false, true}},
    // Overwrites fields; a relative deadline moves on a repeat.
    {"update_task", {false, true, false, false, true}},
    // A second call finds the state already set.
    {"complete_task", {false, false, true, false, true}},
    {"reopen_task", {false, false, true, false, true}},
    // The reference may match another task once the first is gone.
    {"delete_task", {false, true, false, false, false}},
    // A title that exists is refused.
    {"add_group", {false, false, true, false, false}},
    {"rename_group", {false, true, false, false, false}},
    {"delete_group", {false, true, false, false, false}},
    {"shared_overview", {true, false, true, true, true}},
    {"friends", {true, false, true, true, true}},
    {"shared_task", {true, false, true, true, true}},
    {"send_task", {false, false, false, true, false}},
    {"shared_action", {false, false, false, true, false}},
    {"shared_comment", {false, false, false, true, false}},
    {"attach_file", {false, false, false, true, false}},
    // Saves a new copy each time, under a name that never replaces a file.
    {"download_attachment", {false, false, false, true, false}},
};

TEST(ToolAnnotations, EveryToolTellsWhatItDoes) {
  json::array tools;
  describeTools(localToolTable(), tools);
  describeTools(sharedToolTable(), tools);
  ASSERT_EQ(tools.size(), kTools.size());

  for (const json::value& value : tools) {
    const json::object& tool = value.as_object();
    const std::string name(tool.at("name").as_string());
    SCOPED_TRACE(name);
    ASSERT_TRUE(kTools.contains(name));
    const Expected& expected = kTools.at(name);

    EXPECT_FALSE(tool.at("title").as_string().empty());
    const json::object& hints = tool.at("annotations").as_object();
    EXPECT_EQ(hints.at("title"), tool.at("title"));
    EXPECT_EQ(hints.at("readOnlyHint"), expected.readOnly);
    EXPECT_EQ(hints.at("destructiveHint"), expected.destructive);
    EXPECT_EQ(hints.at("idempotentHint"), expected.idempotent);
    EXPECT_EQ(hints.at("openWorldHint"), expected.openWorld);

    ASSERT_EQ(tool.contains("outputSchema"), expected.returnsData);
    if (!expected.returnsData) continue;
    // Every member an output schema requires is one it describes.
    const json::object& output = tool.at("outputSchema").as_object();
    EXPECT_EQ(output.at("type"), "object");
    for (const json::value& required : output.at("required").as_array())
      EXPECT_TRUE(output.at("properties").as_object().contains(required.as_string())) << required;
  }
}

}  // namespace
}  // namespace murvel
