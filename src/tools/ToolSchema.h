// Building blocks of the tool descriptors that "tools/list" sends: the descriptor itself, the
// property schemas of its arguments and of its output record, and the behaviour hints hosts read
// to decide what may run without asking. Defaults are told only in the descriptions.
#pragma once

#include "core/text/Json.h"

#include <initializer_list>
#include <optional>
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

json::object integerProperty(std::string_view description = {});
/// {"type": "object", "properties", "required"}; "required" only when something is required.
json::object objectProperty(json::object properties, std::initializer_list<std::string_view> required = {},
                            std::string_view description = {});

/// What a tool does to the world, as the four protocol hints say it. Every hint is written out,
/// the defaults of the protocol are never relied on.
struct Behaviour {
  bool readOnly = false;     // changes nothing anywhere
  bool destructive = false;  // may remove or overwrite something the person had
  bool idempotent = false;   // a repeat with the same arguments changes nothing more
  bool openWorld = false;    // reaches beyond this computer (the remote service)
};
/// A local read: nothing changes, a repeat is harmless.
inline constexpr Behaviour kLocalRead{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = false};
/// A read from the remote service.
inline constexpr Behaviour kRemoteRead{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = true};

/// A descriptor: {"name", "title", "description", "inputSchema", "annotations"}, and
/// "outputSchema" when the tool returns a structured record. "required" of the input schema is
/// present only when some argument is required.
json::object tool(std::string_view name, std::string_view title, std::string_view description, Behaviour behaviour,
                  json::object properties = {}, std::initializer_list<std::string_view> required = {},
                  std::optional<json::object> output = std::nullopt);

}  // namespace murvel::schema
