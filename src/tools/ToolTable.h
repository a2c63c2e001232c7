// A tool family's table: each tool's name written once, beside the descriptor "tools/list" sends
// and the handler "tools/call" runs. Adding a tool is adding its entry.
#pragma once

#include <span>
#include <string_view>

#include "core/text/Json.h"
#include "tools/ToolReply.h"

namespace murvel {

/// One tool. `Target` is what the family hands its handlers for one call.
template <typename Target>
struct ToolEntry {
  std::string_view name;
  /// The descriptor, built afresh: a schema may list what the task file holds now.
  json::object (*describe)(std::string_view name);
  /// Its answer, or an exception whose message is meant for the assistant.
  ToolReply (*run)(Target& target, const json::object& arguments);
};

/// The entry named exactly `name`; nothing when the table has none.
template <typename Target>
const ToolEntry<Target>* findTool(std::span<const ToolEntry<Target>> table, std::string_view name) {
  for (const ToolEntry<Target>& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

/// Every descriptor of the table, in its order, appended to `out`.
template <typename Target>
void describeTools(std::span<const ToolEntry<Target>> table, json::array& out) {
  for (const ToolEntry<Target>& entry : table) out.emplace_back(entry.describe(entry.name));
}

}  // namespace murvel
