// Whether the server's certificate is valid now: an expired (or not yet valid) certificate makes
// every client refuse the service with a TLS error that says little, so the operator hears of it
// at start, and a fortnight before it happens.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace murvel::server {

/// How long before its end a certificate is called about to expire.
inline constexpr std::chrono::hours certificateWarningTime{14 * 24};

/// One line of Russian for the operator, naming `file` and the date, when the first certificate in
/// the PEM `file` is not valid at `now` or ends within certificateWarningTime; nothing when all is
/// well or the file does not read (loading it reports that).
std::optional<std::string> certificateWarning(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now);

}  // namespace murvel::server
