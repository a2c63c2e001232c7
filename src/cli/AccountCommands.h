// Signing in and out: login, register, logout, whoami; and the saved sign-in the other commands
// work with.
#pragma once

#include "cli/CommandLine.h"
#include "core/remote/Account.h"
#include "tools/shared/SharedLines.h"

#include <span>
#include <string>

namespace murvel::cli {

inline constexpr OptionSpec loginOptions[] = {{"server"}, {"password-stdin", false}};
inline constexpr OptionSpec registerOptions[] = {{"invite"}, {"server"}, {"name"}, {"password-stdin", false}};

int loginCommand(std::span<const std::string> args);
int registerCommand(std::span<const std::string> args);
int logoutCommand(std::span<const std::string> args);
int whoamiCommand(std::span<const std::string> args);

/// The saved sign-in; Failure telling how to sign in when there is none.
Account requireAccount();

}  // namespace murvel::cli
