#include "cli/Completion.h"

#include "cli/CommandLine.h"
#include "cli/ToolOptions.h"
#include "core/model/TaskGroups.h"
#include "core/text/JsonLenient.h"

#include <algorithm>

namespace murvel::cli {

namespace {

const json::object* toolNamed(const json::array& catalogue, std::string_view name) {
  for (const json::value& tool : catalogue) {
    if (tool.is_object() && json::optString(tool.get_object(), "name") == name) return &tool.get_object();
  }
  return nullptr;
}

const json::object& propertiesOf(const json::object& tool) {
  static const json::object none;
  const json::object* inputSchema = json::optObject(tool, "inputSchema");
  return inputSchema != nullptr ? toolProperties(*inputSchema) : none;
}

// The values worth offering after "--option"; nothing when any text will do.
std::vector<std::string> optionValues(const std::string& option, const json::object& property) {
  std::vector<std::string> values;
  if (option == "list" || option == "group") {
    // The catalogue was just built from the task file, so the registry holds its groups.
    for (const TaskGroup& group : TaskGroups::current()) values.push_back(group.id);
  } else if (const json::array* allowed = json::optArray(property, "enum")) {
    for (const json::value& v : *allowed) {
      if (v.is_string()) values.emplace_back(v.get_string());
    }
  } else if (propertyType(property) == "boolean") {
    values = {"true", "false"};
  }
  return values;
}

std::vector<std::string> toolWords(const json::object& tool, std::span<const std::string> before, std::string_view typed) {
  const json::object& properties = propertiesOf(tool);
  // The word before the one typed may be an option still waiting for its value.
  if (!before.empty()) {
    if (std::optional<OptionWord> option = optionWord(before.back()); option && !option->value) {
      std::replace(option->name.begin(), option->name.end(), '-', '_');
      if (const json::object* property = json::optObject(properties, option->name)) {
        std::vector<std::string> values = optionValues(option->name, *property);
        // A flag may stand alone, so the next option is as likely as its value.
        if (propertyType(*property) != "boolean" || !typed.starts_with('-')) return values;
      }
    }
  }
  std::vector<std::string> options;
  if (typed.empty() || typed.starts_with('-')) {
    for (const auto& property : properties) options.push_back("--" + std::string(property.key()));
    options.emplace_back("--help");
  }
  return options;
}

const OptionSpec* optionNamed(const CommandSpec& command, std::string_view name) {
  const auto it = std::ranges::find(command.options, name, &OptionSpec::name);
  return it == command.options.end() ? nullptr : &*it;
}

std::vector<std::string> commandWords(const CommandSpec& command, std::span<const std::string> before,
                                      std::string_view typed) {
  // Walks the words already typed: an option that takes its value from the next word hides that
  // word; what is left are the plain words.
  std::size_t plainWords = 0;
  bool awaitsValue = false;
  for (const std::string& word : before) {
    if (awaitsValue) {
      awaitsValue = false;
    } else if (const std::optional<OptionWord> option = optionWord(word)) {
      const OptionSpec* spec = optionNamed(command, option->name);
      awaitsValue = spec != nullptr && spec->takesValue && !option->value;
    } else {
      ++plainWords;
    }
  }
  if (awaitsValue) return {};  // any text will do

  std::vector<std::string> words;
  if (plainWords == 0 && !typed.starts_with('-')) words.assign(command.subcommands.begin(), command.subcommands.end());
  if (typed.empty() || typed.starts_with('-')) {
    for (const OptionSpec& option : command.options) words.push_back("--" + std::string(option.name));
    words.emplace_back("--help");
  }
  return words;
}

}  // namespace

std::vector<std::string> completions(std::span<const CommandSpec> commands, const json::array& catalogue,
                                     std::span<const std::string> words) {
  const std::string_view typed = words.empty() ? std::string_view() : std::string_view(words.back());
  const std::span<const std::string> before = words.empty() ? words : words.first(words.size() - 1);

  std::vector<std::string> candidates;
  const auto command = before.empty() ? commands.end() : std::ranges::find(commands, before.front(), &CommandSpec::name);
  if (before.empty()) {
    for (const CommandSpec& c : commands) candidates.emplace_back(c.name);
    // A tool named as a command ("friends") is reached through the command, and listed once.
    for (const json::value& tool : catalogue) {
      if (!tool.is_object()) continue;
      const std::optional<std::string> name = json::optString(tool.get_object(), "name");
      if (name && std::ranges::find(candidates, *name) == candidates.end()) candidates.push_back(*name);
    }
    candidates.insert(candidates.end(), {"--help", "--version"});
  } else if (command != commands.end()) {
    candidates = commandWords(*command, before.subspan(1), typed);
  } else if (const json::object* tool = toolNamed(catalogue, before.front())) {
    candidates = toolWords(*tool, before.subspan(1), typed);
  }
  std::erase_if(candidates, [&](const std::string& word) { return !word.starts_with(typed); });
  return candidates;
}

}  // namespace murvel::cli
