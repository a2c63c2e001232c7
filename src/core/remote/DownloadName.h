// The names under which a downloaded attachment is saved: the server's name made safe as one
// plain file name in the target folder, and the numbered alternatives when it is taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murvel {

/// The longest file name the file systems we write to take (NAME_MAX), in bytes.
inline constexpr std::size_t maxFileNameBytes = 255;

/// The attachment's name reduced to its last "/" component, without the control characters (NUL,
/// line breaks, C1 controls, U+2028, U+2029) that a file name or a line listing it cannot carry,
/// and shortened to maxFileNameBytes; "", "." and ".." become "file". "../../x.txt" -> "x.txt".
std::string safeFileName(std::string_view serverName);

/// The n-th candidate for `name`: n = 1 is the name itself, then "report (2).pdf",
/// "archive.tar (3).gz", "README (2)". The extension is what follows the last "." unless that
/// "." starts the name. A candidate longer than maxFileNameBytes loses the end of its base
/// (whole UTF-8 characters) and keeps its number and extension; an extension that alone would
/// not fit is cut off with the rest.
std::string numberedFileName(std::string_view name, int n);

}  // namespace murvel
