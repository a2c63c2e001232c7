/*
 * Splits a command's arguments into plain words and named options, checking them against the
 * options that the command declares. Parsing goes left to right and stops at the first problem
 * with a UsageError, or at a help word with HelpRequested. How many plain words are allowed is a
 * separate check, made on the parsed result.
 */
#include "cli/CommandLine.h"

#include "cli/Exit.h"

#include <algorithm>

namespace murvel::cli {

std::optional<std::string> ParsedArgs::value(std::string_view option) const {
  const auto found = options_.find(std::string(option));
  if (found == options_.end()) return std::nullopt;
  return found->second;
}

std::optional<OptionWord> optionWord(std::string_view word) {
  if (!word.starts_with("--") || word == "--") return std::nullopt;
  const std::string_view body = word.substr(2);
  const std::size_t equals = body.find('=');
  // No equals sign gives no value, while "--name=" gives an empty one; parseArgs treats the two
  // differently.
  if (equals == std::string_view::npos) return OptionWord{std::string(body), std::nullopt};
  // Only the first equals sign splits: "--name=a=b" gives the name "name" and the value "a=b".
  return OptionWord{std::string(body.substr(0, equals)), std::string(body.substr(equals + 1))};
}

bool isHelpWord(std::string_view word) { return word == "--help" || word == "-h"; }

ParsedArgs parseArgs(std::string_view command, std::span<const std::string> args, std::span<const OptionSpec> options) {
  ParsedArgs parsed;
  bool onlyWords = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!onlyWords && isHelpWord(word)) throw HelpRequested(std::string(command));
    if (!onlyWords && word == "--") {
      // After a bare "--" everything is a plain word, even "--help" or another "--".
      onlyWords = true;
      continue;
    }
    const std::optional<OptionWord> option = onlyWords ? std::nullopt : optionWord(word);
    if (!option) {
      parsed.words.push_back(word);
      continue;
    }
    const auto spec =
        std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == option->name; });
    if (spec == options.end()) {
      throw UsageError("У команды «" + std::string(command) + "» нет параметра --" + option->name + ".");
    }
    if (parsed.options_.contains(option->name)) throw UsageError("Параметр --" + option->name + " указан дважды.");
    std::string value;
    if (option->value) {
      if (!spec->takesValue) throw UsageError("Параметр --" + option->name + " пишется без значения.");
      value = *option->value;
    } else if (spec->takesValue) {
      if (i + 1 == args.size()) throw UsageError("После --" + option->name + " нужно значение.");
      // The next argument is taken as it stands, even if it begins with dashes, and the loop then
      // skips it.
      value = args[++i];
    }
    // An option without a value is stored with an empty string, so its presence is still recorded.
    parsed.options_.emplace(option->name, std::move(value));
  }
  return parsed;
}

void expectWords(const ParsedArgs& args, std::size_t least, std::size_t most, std::string_view names) {
  if (args.words.size() > most) {
    // This is the first word beyond the limit: with `most` 1 and two words given, it is words[1].
    const std::string& extra = args.words[most];
    throw UsageError("Лишнее слово «" + extra + "»" + (most == 0 ? "." : std::string("; ожидается: ") + std::string(names) + "."));
  }
  if (args.words.size() < least) throw UsageError("Не хватает: " + std::string(names) + ".");
}

}  // namespace murvel::cli
