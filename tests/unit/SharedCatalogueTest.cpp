/*
 * Builds the shared tools' descriptions with describeTools and checks them as data: first the
 * rules that hold for each tool, in one loop, then a few schemas in full. The later checks find a
 * tool by its position, so the list of expected names also tells what an index means: 1 is
 * friends, 4 is shared_action. Adding, removing or moving a tool shifts those indexes.
 */
#include <gtest/gtest.h>

#include "tools/shared/SharedToolTable.h"

namespace murvel {
namespace {

TEST(SharedCatalogue, ToolsInOrderWithTheirSchemas) {
  json::array tools;
  describeTools(sharedToolTable(), tools);
  const std::vector<std::string> expected = {"shared_overview", "friends",        "send_task",   "shared_task",
                                             "shared_action",   "shared_comment", "attach_file", "download_attachment"};
  // Ends the test on a wrong count, because the loop uses positions in tools to index expected.
  ASSERT_EQ(tools.size(), expected.size());

  int taskProperties = 0;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const json::object& tool = tools[i].as_object();
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(tool.size(), tool.contains("outputSchema") ? 6u : 5u);
    EXPECT_EQ(tool.at("name").as_string(), expected[i]);
    EXPECT_FALSE(tool.at("description").as_string().empty());
    const json::object& schema = tool.at("inputSchema").as_object();
    EXPECT_EQ(schema.at("type"), "object");
    const json::object& properties = schema.at("properties").as_object();
    // A schema that requires nothing may leave the member out, but an empty list is refused, and a
    // required name must be among the schema's own properties.
    if (const json::value* required = schema.if_contains("required")) {
      ASSERT_FALSE(required->as_array().empty());
      for (const json::value& name : required->as_array()) EXPECT_TRUE(properties.contains(name.as_string()));
    }
    if (const json::value* task = properties.if_contains("task")) {
      ++taskProperties;
      EXPECT_EQ(*task, sharedTaskRef());
    }
  }
  // Without this count the comparison in the loop could be skipped unnoticed, since it runs only
  // for schemas that have a task property.
  EXPECT_EQ(taskProperties, 5);
  EXPECT_EQ(
      sharedTaskRef(),
      (json::object{{"type", "string"},
                    {"description", "id общей задачи (можно первые 8 символов) или однозначный кусок названия"}}));

  EXPECT_EQ(tools[1].at("inputSchema"), (json::object{{"type", "object"}, {"properties", json::object{}}}));
  EXPECT_EQ(tools[0].at("inputSchema"),
            (json::object{{"type", "object"},
                          {"properties",
                           json::object{{"include_closed",
                                         json::object{{"type", "boolean"},
                                                      {"description", "Показать и закрытые (по умолчанию нет)"}}}}}}));
  EXPECT_EQ(tools[2].at("inputSchema").at("properties").at("files"),
            (json::object{{"type", "array"},
                          {"items", json::object{{"type", "string"}}},
                          {"description", "Абсолютные пути к файлам для вложения"}}));
  // Arrays compare element by element, so the order of the actions counts too.
  EXPECT_EQ(tools[4].at("inputSchema").at("properties").at("action").at("enum"),
            (json::array{"accept", "decline", "done", "confirm", "reopen"}));
}

}  // namespace
}  // namespace murvel
