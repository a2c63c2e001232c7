// What the shell's tab completion offers for a "murvel" command line, taken from the same command
// and tool tables the command runs, so that the completion script never lists names of its own.
// The script calls the hidden command "murvel __complete WORD...".
#pragma once

#include "cli/CommandLine.h"
#include "core/text/Json.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::cli {

/// The words that may replace the last of `words` (the words after "murvel", the last one the
/// word being typed, possibly empty), in table order, those starting with it only:
/// - first word: the commands, the tools of `catalogue` (each name once), "--help" and "--version";
/// - after a command: its sub-commands while no plain word is typed yet, its options and
///   "--help"; nothing after an option that takes a value;
/// - after a tool: its options ("--list"), and after an option its values: the ids of the
///   current groups for "--list" and "--group", an enum's values, "true"/"false" for a flag;
/// - anything else: nothing (the shell then offers file names).
/// Example: completions(commands, catalogue, {"add_task", "--l"}) gives {"--list"}.
std::vector<std::string> completions(std::span<const CommandSpec> commands, const json::array& catalogue,
                                     std::span<const std::string> words);

}  // namespace murvel::cli
