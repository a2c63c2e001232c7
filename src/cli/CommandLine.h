// The words after a command: options ("--name value", "--name=value", flags "--name") and the
// plain words between them. "--help" or "-h" anywhere asks for the command's help, and "--" makes
// every later word a plain one.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::cli {

/// One word read as an option: "--name=value" gives the name and the value, "--name" the name
/// alone.
struct OptionWord {
  std::string name;
  std::optional<std::string> value;
};
/// Nothing for a plain word (one not starting with "--", or "--" itself).
std::optional<OptionWord> optionWord(std::string_view word);
/// "--help" or "-h".
bool isHelpWord(std::string_view word);

struct OptionSpec {
  std::string_view name;  // without the dashes
  bool takesValue = true;
};

/// What a command of the program accepts. The command reads its words with these rows and tab
/// completion offers the same rows, so the two cannot drift apart.
struct CommandSpec {
  std::string_view name;
  std::span<const std::string_view> subcommands;  // the first plain word, when the command has them
  std::span<const OptionSpec> options;
};

class ParsedArgs {
 public:
  std::vector<std::string> words;  // the plain words, in order

  bool has(std::string_view option) const { return options_.contains(std::string(option)); }
  /// The value of an option that takes one, when it was given.
  std::optional<std::string> value(std::string_view option) const;

 private:
  friend ParsedArgs parseArgs(std::string_view, std::span<const std::string>, std::span<const OptionSpec>);
  std::map<std::string, std::string> options_;
};

/// Reads the words given to `command` (named in the errors and in HelpRequested). Throws
/// UsageError for an option it does not know, a missing value, a value given to a flag, or an
/// option given twice; HelpRequested for "--help".
ParsedArgs parseArgs(std::string_view command, std::span<const std::string> args, std::span<const OptionSpec> options);

/// Checks the number of plain words: between `least` and `most`; `names` describes them for the
/// error ("ЛОГИН").
void expectWords(const ParsedArgs& args, std::size_t least, std::size_t most, std::string_view names);

}  // namespace murvel::cli
