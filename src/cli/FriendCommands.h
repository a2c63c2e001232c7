// Friends and invitations: "murvel friends [add|accept|remove|set]" and "murvel invite".
#pragma once

#include "cli/CommandLine.h"

#include <span>
#include <string>

namespace murvel::cli {

inline constexpr std::string_view friendsSubcommands[] = {"add", "accept", "remove", "set"};
inline constexpr OptionSpec friendsOptions[] = {{"folder"}, {"allow-tasks"}};
inline constexpr OptionSpec inviteOptions[] = {{"days"}};

int friendsCommand(std::span<const std::string> args);
int inviteCommand(std::span<const std::string> args);

}  // namespace murvel::cli
