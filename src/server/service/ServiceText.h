// Checks and normal forms of the texts clients send: names, titles, deadlines, time stamps.
// Each check throws ServiceError 400 with the Russian text naming what is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murvel::server {

/// The current time in the one form the clients read: "2025-03-01T09:30:00Z".
std::string nowText();
/// nowText() of `days` from now.
std::string daysFromNowText(std::int64_t days);

/// A display name: trimmed, at most 100 characters; empty gives `fallback`.
std::string checkedDisplayName(std::string_view text, std::string_view fallback);
/// A task title: trimmed, not empty.
std::string checkedTitle(std::string_view text);
/// A short label (device, folder): trimmed, control characters removed, at most `limit` characters.
std::string cleanLabel(std::string_view text, std::size_t limit);

/// A deadline as given with its flag, in the form it is stored and sent back: a day stays
/// "YYYY-MM-DD" (and never has a time), a date-time becomes UTC "…Z" without a fraction.
struct Deadline {
  std::optional<std::string> text;
  bool hasTime = false;
};
Deadline checkedDeadline(const std::optional<std::string>& text, bool hasTime);

/// An attachment name reduced to a plain file name (the text after the last "/" or "\"),
/// control characters removed; throws 400 when nothing usable is left.
std::string checkedFileName(std::string_view name);
/// A content type as sent, when it is a plain printable one; otherwise the one the file's name
/// suggests.
std::string checkedMime(std::string_view mime, std::string_view fileName);

}  // namespace murvel::server
