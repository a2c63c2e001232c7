/*
 * Presents the tools of the registry as shell commands. The descriptors drive everything: find
 * picks one by name, list and help turn them into text, and run has toolArguments read the words
 * by the descriptor's input schema before it calls the tool and prints the outcome. A descriptor
 * without a schema is treated as one that takes no arguments.
 */
#include "cli/ToolRunner.h"

#include "cli/Exit.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/ToolOptions.h"
#include "core/text/JsonLenient.h"
#include "tools/ToolCall.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace murvel::cli {

namespace {

std::string name(const json::object& tool) { return json::optString(tool, "name").value_or(""); }
std::string description(const json::object& tool) { return json::optString(tool, "description").value_or(""); }

// Up to the end of the first sentence: "Добавить задачу. Название…" -> "Добавить задачу."
std::string firstSentence(const std::string& text) {
  const std::size_t end = text.find(". ");
  // The point is kept and the space dropped; a text without ". " is returned whole.
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

// Serves the help text only; run does not check for arguments left out.
bool required(const json::object& inputSchema, std::string_view argument) {
  const json::array* names = json::optArray(inputSchema, "required");
  return names != nullptr && std::any_of(names->begin(), names->end(), [&](const json::value& n) {
           return n.is_string() && n.get_string() == argument;
         });
}

// "ТЕКСТ", "ЧИСЛО", "true|false", "work|personal", …
std::string placeholder(const json::object& property) {
  const std::string type = propertyType(property);
  // The listed values say more than the type, so they come first. A list without any strings falls
  // through to the type.
  if (const json::array* values = json::optArray(property, "enum")) {
    std::string joined;
    for (const json::value& v : *values) {
      if (!v.is_string()) continue;
      // Appended, not "|" + std::string: GCC 12 takes that for an overlapping copy (-Wrestrict).
      if (!joined.empty()) joined += '|';
      joined.append(v.get_string().data(), v.get_string().size());
    }
    if (!joined.empty()) return joined;
  }
  if (type == "boolean") return "true|false";
  if (type == "integer" || type == "number") return "ЧИСЛО";
  if (type == "array") {
    const json::object* items = json::optObject(property, "items");
    // Described by its items, as each use of the option gives one item: an array of "work" and
    // "personal" reads "work|personal (можно несколько раз)".
    return (items != nullptr ? placeholder(*items) : "ТЕКСТ") + " (можно несколько раз)";
  }
  if (type == "object") return "JSON";
  return "ТЕКСТ";
}

}  // namespace

// `tools_` is built from `repo_`, so `repo_` must stay declared before it in the class.
ToolRunner::ToolRunner() : repo_(TaskRepository::defaultDirectory()), tools_(repo_) {}

json::array ToolRunner::catalogue() { return tools_.tools(); }

std::optional<json::object> ToolRunner::find(std::string_view wanted) {
  for (json::value& tool : catalogue()) {
    // The catalogue is a temporary of this loop, so the descriptor can be moved out of it instead
    // of copied.
    if (tool.is_object() && name(tool.get_object()) == wanted) return std::move(tool.get_object());
  }
  return std::nullopt;
}

int ToolRunner::list() {
  std::string text;
  for (const json::value& tool : catalogue()) {
    if (!tool.is_object()) continue;
    std::string line = "  " + name(tool.get_object());
    // Descriptions start at column 24, and a longer name still gets one space: a line of 12 bytes
    // is padded to 24, one of 30 grows to 31. The width counts bytes, so columns line up for ASCII
    // names.
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    text += line + firstSentence(description(tool.get_object())) + "\n";
  }
  printOut("Инструменты (murvel ИНСТРУМЕНТ --help — аргументы):\n" + text);
  return exitOk;
}

std::string ToolRunner::help(const json::object& tool) {
  static const json::object noSchema;
  const json::object* schemaPtr = json::optObject(tool, "inputSchema");
  const json::object& inputSchema = schemaPtr != nullptr ? *schemaPtr : noSchema;
  std::string text = "murvel " + name(tool) + " — " + description(tool) + "\n";
  const json::object& properties = toolProperties(inputSchema);
  if (properties.empty()) return text + "\nАргументов нет.\n";
  text += "\nАргументы:\n";
  for (const auto& property : properties) {
    // A property whose schema is not an object is left out here, and toolArguments does not accept
    // it as an option either.
    if (!property.value().is_object()) continue;
    const json::object& schema = property.value().get_object();
    text += "  --" + std::string(property.key()) + " " + placeholder(schema);
    if (required(inputSchema, property.key())) text += ", обязательно";
    if (const std::optional<std::string> about = json::optString(schema, "description")) text += "\n      " + *about;
    text += "\n";
  }
  return text;
}

int ToolRunner::run(const json::object& tool, std::span<const std::string> args) {
  static const json::object noSchema;
  const json::object* schemaPtr = json::optObject(tool, "inputSchema");
  // Read before anything else happens, so a usage error or a request for help leaves without the
  // tool having been called.
  const json::object arguments = toolArguments(name(tool), schemaPtr != nullptr ? *schemaPtr : noSchema, args);

  if (::isatty(STDERR_FILENO) == 1) {
    // Shared, because the callback outlives this block: the lambda's own copy of the pointer keeps
    // the progress line alive.
    auto line = std::make_shared<ProgressLine>(writeErr);
    tools_.onTransferProgress([line](const MurvelAPI::TransferProgress& progress) { line->report(progress); });
  }
  const ToolResult result = runTool(tools_, name(tool), arguments);
  // A tool's failure arrives as a result rather than an exception; its text goes to standard
  // error, so piped output holds results only.
  if (result.isError) {
    printErr(result.text);
    return exitFailed;
  }
  printResult(result.text);
  return exitOk;
}

}  // namespace murvel::cli
