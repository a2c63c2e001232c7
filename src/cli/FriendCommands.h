// Friends and invitations: "murvel friends [add|accept|remove|set]" and "murvel invite".
#pragma once

#include <span>
#include <string>

namespace murvel::cli {

int friendsCommand(std::span<const std::string> args);
int inviteCommand(std::span<const std::string> args);

}  // namespace murvel::cli
