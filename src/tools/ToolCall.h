// One tool call as the assistant gets its answer: the result text (with the structured record of
// a data tool), or the failure's message marked as an error.
#pragma once

#include "core/text/Json.h"
#include "core/text/RecordWriter.h"
#include "tools/ToolProvider.h"

#include <optional>
#include <string>

namespace murvel {

struct ToolResult {
  /// The text; empty when quotedText holds it (ToolRegistry::quotedTextOnly).
  std::string text;
  bool isError = false;
  /// The tool's output record as compact JSON; never present on an error.
  std::optional<RecordText> structured;
  /// `text` as the inside of a JSON string, when the tool made it so (ToolReply::quotedText).
  std::optional<std::string> quotedText{};
};

/// Runs the tool of either family that `name` names. A failure of any kind is an error result
/// with its message ("Неизвестная ошибка" for one that has none); nothing is thrown.
ToolResult runTool(ToolProvider& tools, const std::string& name, const json::object& arguments);

}  // namespace murvel
