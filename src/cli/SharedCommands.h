// Shared tasks beyond what the tools do: "murvel shared edit" and "murvel shared delete".
#pragma once

#include "cli/CommandLine.h"

#include <span>
#include <string>

namespace murvel::cli {

inline constexpr std::string_view sharedSubcommands[] = {"edit", "delete"};
inline constexpr OptionSpec sharedOptions[] = {{"title"}, {"notes"}, {"deadline"}};

int sharedCommand(std::span<const std::string> args);

}  // namespace murvel::cli
