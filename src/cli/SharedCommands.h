// Shared tasks beyond what the tools do: "murvel shared edit" and "murvel shared delete".
#pragma once

#include <span>
#include <string>

namespace murvel::cli {

int sharedCommand(std::span<const std::string> args);

}  // namespace murvel::cli
