/*
 * Assembles schemas in layers: property() makes the type and description, the more specific
 * builders add their own members to its result, and tool() wraps an argument schema into a whole
 * descriptor. Schemas taken by value are moved into place, so a caller can build them inline
 * without a further copy.
 */
#include "tools/ToolSchema.h"

namespace murvel::schema {

json::object property(std::string_view type, std::string_view description) {
  json::object p{{"type", type}};
  if (!description.empty()) p["description"] = description;
  return p;
}

json::object stringProperty(std::string_view description) { return property("string", description); }

json::object booleanProperty(std::string_view description) { return property("boolean", description); }

// Values "a" and "b" without a description give {"type":"string","enum":["a","b"]}.
json::object enumProperty(std::initializer_list<std::string_view> values, std::string_view description) {
  json::object p = property("string", description);
  json::array allowed;
  for (std::string_view v : values) allowed.emplace_back(v);
  p["enum"] = std::move(allowed);
  return p;
}

json::object arrayProperty(json::object items, std::string_view description) {
  json::object p = property("array", description);
  p["items"] = std::move(items);
  return p;
}

json::object integerProperty(std::string_view description) { return property("integer", description); }

json::object objectProperty(json::object properties, std::initializer_list<std::string_view> required,
                            std::string_view description) {
  json::object object = property("object", description);
  // Written even when empty, so a tool without arguments still gets an input schema of
  // {"type":"object","properties":{}}.
  object["properties"] = std::move(properties);
  // Left out rather than sent as an empty array, which older JSON Schema drafts do not allow.
  if (required.size() != 0) {
    json::array names;
    for (std::string_view r : required) names.emplace_back(r);
    object["required"] = std::move(names);
  }
  return object;
}

json::object tool(std::string_view name, std::string_view title, std::string_view description, Behaviour behaviour,
                  json::object properties, std::initializer_list<std::string_view> required,
                  std::optional<json::object> output) {
  // The title goes in twice, at the top and among the annotations, both from the one argument so
  // that they cannot differ.
  json::object descriptor{
      {"name", name},
      {"title", title},
      {"description", description},
      {"inputSchema", objectProperty(std::move(properties), required)},
      {"annotations", json::object{{"title", title},
                                   {"readOnlyHint", behaviour.readOnly},
                                   {"destructiveHint", behaviour.destructive},
                                   {"idempotentHint", behaviour.idempotent},
                                   {"openWorldHint", behaviour.openWorld}}},
  };
  // Tests whether a schema was given, not whether it has members: an empty object is still written
  // out.
  if (output) descriptor["outputSchema"] = std::move(*output);
  return descriptor;
}

}  // namespace murvel::schema
