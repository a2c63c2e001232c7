// "murvel watch": the server's change events, one line each, until Ctrl-C.
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace murvel::cli {

int watchCommand(std::span<const std::string> args);

/// The wait before the next connection after `delay`: twice as long, at most a minute.
std::chrono::seconds nextDelay(std::chrono::seconds delay);

}  // namespace murvel::cli
