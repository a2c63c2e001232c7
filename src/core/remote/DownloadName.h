// The names under which a downloaded attachment is saved: the server's name made safe as one
// plain file name in the target folder, and the numbered alternatives when it is taken.
#pragma once

#include <string>
#include <string_view>

namespace murvel {

/// The attachment's name reduced to its last "/" component, without control characters (NUL,
/// line breaks, …) that a file name or a line listing it cannot carry; "", "." and ".." become
/// "file". "../../x.txt" -> "x.txt".
std::string safeFileName(std::string_view serverName);

/// The n-th candidate for `name`: n = 1 is the name itself, then "report (2).pdf",
/// "archive.tar (3).gz", "README (2)". The extension is what follows the last "." unless that
/// "." starts the name.
std::string numberedFileName(std::string_view name, int n);

}  // namespace murvel
