// What a tool handler gives back: the text the assistant reads and, for the tools that return
// data, the same data as a structured record that hosts can use without parsing the text.
#pragma once

#include "core/text/Json.h"
#include "core/text/JsonWriters.h"
#include "core/text/RecordWriter.h"

#include <optional>
#include <string>
#include <utility>

namespace murvel {

struct ToolReply {
  // A handler that only reports what it did returns its text and converts implicitly.
  ToolReply(std::string text) : text(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  /// A small record, built as a tree.
  ToolReply(std::string text, const json::object& structured)
      : text(std::move(text)), structured(RecordText{json::compact(structured)}) {}
  /// A record written as it was made (the long ones: listings).
  ToolReply(std::string text, RecordWriter structured)
      : text(std::move(text)), structured(std::move(structured).finish()) {}

  /// The text; empty when quotedText holds it and the tools were told to make only that form
  /// (ToolRegistry::quotedTextOnly).
  std::string text;
  /// The same text as the inside of a JSON string (escaped, without the quotes, valid UTF-8),
  /// when the handler made it so; a reply then writes it as it is.
  std::optional<std::string> quotedText;
  /// The tool's declared output record as compact JSON; present exactly for the tools that
  /// declare one.
  std::optional<RecordText> structured;
};

}  // namespace murvel
