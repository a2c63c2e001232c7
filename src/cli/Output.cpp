/*
 * Sends results through buffered stdout, where a failure ends the command, and messages straight
 * to the descriptor, where a failure is swallowed.
 */
#include "cli/Output.h"

#include "cli/Exit.h"
#include "core/store/Files.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace murvel::cli {

namespace {

// Empty text counts as unfinished, so printResult("") prints one line break.
bool endsLine(std::string_view text) { return !text.empty() && text.back() == '\n'; }

}  // namespace

void printOut(std::string_view text) {
  // The flush matters: fwrite may only fill the buffer, hiding a closed pipe.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw OutputClosed();
  }
}

void printResult(std::string_view text) { printOut(endsLine(text) ? std::string(text) : std::string(text) + "\n"); }

void printErr(std::string_view text) { writeErr(endsLine(text) ? std::string(text) : std::string(text) + "\n"); }

void writeErr(std::string_view bytes) {
  try {
    writeAll(STDERR_FILENO, bytes, "cannot write to standard error");
  } catch (const std::exception&) {
    // Nowhere left to say it.
  }
}

}  // namespace murvel::cli
