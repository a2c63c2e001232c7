/*
 * Turns the words after a tool's name into the JSON object the tool is called with, guided by its
 * input schema. toolArguments walks the words from left to right: it finds the schema property an
 * option names, settles which text is its value, and has typedValue convert that text to the
 * property's type. A word that does not fit ends the walk with an exception, so no partly filled
 * object gets out.
 */
#include "cli/ToolOptions.h"

#include "cli/CommandLine.h"
#include "cli/Exit.h"
#include "core/text/JsonLenient.h"
#include "core/text/JsonParse.h"
#include "core/text/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace murvel::cli {

namespace {

// Nothing means "not a boolean word", which is an error for typedValue but tells toolArguments
// that the next word is not the flag's value.
std::optional<bool> booleanWord(std::string_view word) {
  for (const std::string_view yes : {"true", "yes", "да"}) {
    if (text::equalsIgnoringCase(word, yes)) return true;
  }
  for (const std::string_view no : {"false", "no", "нет"}) {
    if (text::equalsIgnoringCase(word, no)) return false;
  }
  return std::nullopt;
}

// `text` as a value of the JSON type `type`.
json::value typedValue(const std::string& option, const std::string& type, const std::string& text) {
  if (type == "integer") {
    std::int64_t number = 0;
    // from_chars reads a leading minus but no plus, so a plus is taken off first: "+5" gives 5.
    const std::string_view digits = text.starts_with('+') ? std::string_view(text).substr(1) : std::string_view(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text must be used up: "3d" stops at the "d" and is refused, as is a number beyond
    // 64 bits.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      throw UsageError("--" + option + ": нужно целое число, а не «" + text + "».");
    }
    return number;
  }
  if (type == "number") {
    double number = 0;
    // from_chars ignores the locale, so the decimal sign is a point: "1,5" stops at the comma and
    // is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      throw UsageError("--" + option + ": нужно число, а не «" + text + "».");
    }
    return number;
  }
  if (type == "boolean") {
    const std::optional<bool> flag = booleanWord(text);
    if (!flag) throw UsageError("--" + option + ": нужно true или false, а не «" + text + "».");
    return *flag;
  }
  // An "array" gets here only as the item type of another array, since toolArguments takes array
  // options apart itself.
  if (type == "object" || type == "array") {
    std::optional<json::value> document = json::tryParse(text);
    if (!document) throw UsageError("--" + option + ": нужен JSON, а не «" + text + "».");
    return std::move(*document);
  }
  return json::value(text);
}

std::string optionList(const json::object& properties) {
  std::string names;
  for (const auto& property : properties) names += (names.empty() ? "--" : ", --") + std::string(property.key());
  return names.empty() ? "параметров нет" : "параметры: " + names;
}

}  // namespace

const json::object& toolProperties(const json::object& inputSchema) {
  // Static, because a reference to it is returned. Otherwise the result points into `inputSchema`
  // and lives no longer than that does.
  static const json::object none;
  const json::object* properties = json::optObject(inputSchema, "properties");
  return properties != nullptr ? *properties : none;
}

std::string propertyType(const json::object& property) { return json::optString(property, "type").value_or("string"); }

json::object toolArguments(std::string_view tool, const json::object& inputSchema, std::span<const std::string> words) {
  const json::object& properties = toolProperties(inputSchema);
  json::object arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (isHelpWord(words[i])) throw HelpRequested(std::string(tool));
    std::optional<OptionWord> option = optionWord(words[i]);
    if (!option) {
      throw UsageError("Лишнее слово «" + words[i] + "»: аргументы инструмента пишутся как --имя значение.");
    }
    // The changed name is also the key of the result, so "--include-done" and "--include_done"
    // count as the same option.
    std::replace(option->name.begin(), option->name.end(), '-', '_');
    const json::object* property = json::optObject(properties, option->name);
    if (property == nullptr) {
      throw UsageError("У инструмента " + std::string(tool) + " нет параметра --" + option->name + " (" +
                       optionList(properties) + ").");
    }
    const std::string type = propertyType(*property);

    std::string text;
    if (option->value) {
      // A boolean takes the next word only when that reads as a boolean: "--include_done no" gives
      // false, while "--include_done --days 3" gives true and leaves "--days" for the next round.
      text = *option->value;
    } else if (type == "boolean" && (i + 1 == words.size() || !booleanWord(words[i + 1]))) {
      text = "true";  // a flag on its own
    } else if (i + 1 == words.size()) {
      throw UsageError("После --" + option->name + " нужно значение.");
    } else {
      // Taken whatever it looks like, so "--days -3" works, and a help word in this place is a
      // value.
      text = words[++i];
    }

    if (type == "array") {
      const json::object* items = json::optObject(*property, "items");
      json::value item = typedValue(option->name, items != nullptr ? propertyType(*items) : "string", text);
      // The first use of the option creates a null here, which becomes an empty array; later uses
      // append to it, so "--files a.pdf --files b.txt" gives two items in the order typed.
      json::value& list = arguments[option->name];
      if (!list.is_array()) list = json::array();
      list.as_array().push_back(std::move(item));
      continue;
    }
    if (arguments.contains(option->name)) throw UsageError("Параметр --" + option->name + " указан дважды.");
    arguments[option->name] = typedValue(option->name, type, text);
  }
  return arguments;
}

}  // namespace murvel::cli
