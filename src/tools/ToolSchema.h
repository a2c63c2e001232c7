// Building blocks of the tool descriptors that "tools/list" sends: the descriptor itself and the
// property schemas of its arguments. Defaults are told only in the descriptions.
#pragma once

#include "core/text/Json.h"

#include <initializer_list>
#include <string_view>

namespace murvel::schema {

/// {"type": type} plus "description" when one is given.
json::object property(std::string_view type, std::string_view description = {});
json::object stringProperty(std::string_view description = {});
json::object booleanProperty(std::string_view description = {});
/// A string restricted to `values`, with "description" when one is given.
json::object enumProperty(std::initializer_list<std::string_view> values, std::string_view description = {});
/// An array of `items`.
json::object arrayProperty(json::object items, std::string_view description = {});

/// {"name", "description", "inputSchema": {"type": "object", "properties", "required"}}; the
/// "required" member is present only when some argument is required.
json::object tool(std::string_view name, std::string_view description, json::object properties = {},
                  std::initializer_list<std::string_view> required = {});

}  // namespace murvel::schema
