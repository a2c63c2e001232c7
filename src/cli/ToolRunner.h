// The assistant's tools from a shell: "murvel tools", "murvel <tool> [--arg value ...]" and a
// tool's help, all built from the catalogue that the assistant gets.
#pragma once

#include "tools/ToolRegistry.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murvel::cli {

class ToolRunner {
 public:
  /// The tools over the task file in the data directory (MURVEL_DATA_DIR) and the saved sign-in.
  ToolRunner();

  /// The descriptor of the tool named so, if there is one.
  std::optional<json::object> find(std::string_view name);

  /// "murvel tools": each tool with the first sentence of its description.
  int list();
  /// Runs the tool with the arguments read from `args`; prints the result text on standard
  /// output (exit 0), or an error result on standard error (exit 1). Transfers of a second or
  /// more show a progress line when standard error is a terminal.
  int run(const json::object& tool, std::span<const std::string> args);
  /// The tool's description and its arguments with their types.
  static std::string help(const json::object& tool);

  /// Every tool's descriptor, in table order, with the groups read afresh from the task file.
  json::array catalogue();

 private:

  TaskRepository repo_;
  ToolRegistry tools_;
};

}  // namespace murvel::cli
