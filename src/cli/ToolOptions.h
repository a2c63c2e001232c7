// The arguments of a tool call written as command-line options, typed by the tool's input
// schema: "--title Купить хлеб", "--include_done false" (or "--include_done" alone for true),
// "--days 3", "--files a.pdf --files b.txt" (one item per option). A dash may stand for an
// underscore in a name ("--include-done").
#pragma once

#include "core/text/Json.h"

#include <span>
#include <string>
#include <string_view>

namespace murvel::cli {

/// The arguments object for the tool `tool` with input schema `inputSchema`. Which arguments are
/// required, and which values of a list are allowed, is left to the tool, as in a call from the
/// assistant. Throws UsageError for an option the schema does not name, a value that does not
/// read as its type, a missing value, a plain word, or a single-value option given twice;
/// HelpRequested(tool) for "--help".
json::object toolArguments(std::string_view tool, const json::object& inputSchema, std::span<const std::string> words);

/// The property schemas of a tool's arguments (empty when it names none).
const json::object& toolProperties(const json::object& inputSchema);
/// The "type" of a property schema; "string" when it names none.
std::string propertyType(const json::object& property);

}  // namespace murvel::cli
