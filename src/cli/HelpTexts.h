// The help texts of the companion's own commands.
#pragma once

#include <optional>
#include <string_view>

namespace murvel::cli {

/// "murvel --help": every command, and how to reach the tools.
std::string_view programHelp();

/// The help of one command ("login", "friends", …); nothing for a name that is not a command.
std::optional<std::string_view> commandHelp(std::string_view command);

}  // namespace murvel::cli
