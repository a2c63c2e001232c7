// What the companion says: results on standard output, everything else on standard error.
#pragma once

#include <string_view>

namespace murvel::cli {

/// Writes `text` to standard output and flushes it; throws OutputClosed when that fails.
void printOut(std::string_view text);
/// A result text as one block: `text` with a line break added when it has none at its end.
void printResult(std::string_view text);
/// The same on standard error, unbuffered; a failure to write there is ignored.
void printErr(std::string_view text);
/// Bytes to standard error as they are (a progress line); a failure is ignored.
void writeErr(std::string_view bytes);

}  // namespace murvel::cli
