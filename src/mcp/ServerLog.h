// The server's log: single lines on standard error, which the host shows to whoever runs it.
// Standard output is the protocol and never carries a log line.
#pragma once

#include <string_view>

namespace murvel {

/// Writes "[murvel-mcp] " + message + "\n" to standard error in one write, so that lines of
/// several processes sharing the host's log never interleave. Control characters in `message`
/// (text from a request or an exception) become spaces, so that it stays one line.
void logLine(std::string_view message);

}  // namespace murvel
