// Failures of the file system as the person reads them: the common reasons in Russian, the
// system's own text for the rest.
#pragma once

#include <string>
#include <system_error>

namespace murvel {

/// The reason for the errno value `error`: Russian for what a person meets on their own disk
/// (no space, a read-only file system, no permission, a quota, a file too large, a file where a
/// folder should be, …), the system's text for anything else.
std::string systemReason(int error);

/// An error category whose messages are systemReason's. Its codes still compare equal to the
/// std::errc values, as codes of std::generic_category() do.
const std::error_category& systemCategory();

/// Throws std::system_error for `error` in systemCategory(): its text is `what` + ": " + the
/// reason.
[[noreturn]] void throwSystemError(int error, const std::string& what);

}  // namespace murvel
