// Questions to the person at the controlling terminal, and the password a script pipes in.
#pragma once

#include <string>
#include <string_view>

namespace murvel::cli {

enum class Echo { shown, hidden };

/// Writes `prompt` to the controlling terminal and returns the line typed there, without its
/// line break. With Echo::hidden the typing is not shown; the terminal's settings are restored
/// however the question ends. Ctrl-C (or SIGTERM, SIGHUP) throws Interrupted, and a closed
/// input throws Failure. Without a terminal, throws Failure naming `what` and adding `hint`.
std::string ask(std::string_view prompt, Echo echo, std::string_view what, std::string_view hint);

/// The first line of standard input without its line break ("\n" or "\r\n"), not shown when
/// standard input is a terminal; Failure when the input is empty.
std::string readPasswordFromStdin();

}  // namespace murvel::cli
