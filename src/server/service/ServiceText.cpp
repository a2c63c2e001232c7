/*
 * Turns text typed or sent by a client into the form that is stored, or refuses it with a 400 in
 * Russian. The functions keep no state, and callers store what is returned, not what came in.
 * Labels are shortened to fit, while display names and file names that are too long are refused.
 * Times are written in one ISO 8601 format, whether taken from the clock or from a client.
 */
#include "server/service/ServiceText.h"

#include "core/remote/MurvelAPI.h"
#include "core/text/Time.h"
#include "core/text/Unicode.h"
#include "core/text/Utf8.h"
#include "server/service/ServiceError.h"

#include <chrono>

namespace murvel::server {

namespace {

// Newlines and tabs go too, without a space in their place: "a\nb" becomes "ab". The bytes are
// read as unsigned so that those of Cyrillic letters, 0x80 and up, are kept.
std::string withoutControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  }
  return out;
}

// The shape is checked first, so number only ever meets digits. ok() then rejects days that do not
// exist: "2024-02-29" passes, "2025-02-29" does not.
bool isCalendarDay(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  const auto number = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const std::chrono::year_month_day ymd{std::chrono::year{number(0, 4)},
                                        std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                        std::chrono::day{static_cast<unsigned>(number(8, 2))}};
  return ymd.ok();
}

}  // namespace

std::string nowText() { return formatIso8601(currentInstant()); }

std::string daysFromNowText(std::int64_t days) { return formatIso8601(currentInstant() + std::chrono::days(days)); }

std::string checkedDisplayName(std::string_view text, std::string_view fallback) {
  // The limit here is well above the 100 tested next; cutting at 100 would silently shorten a long
  // name instead of refusing it.
  std::string name = cleanLabel(text, 1000);
  if (text::characterCount(name) > 100) throw ServiceError(400, "Имя для показа — не длиннее 100 символов");
  return name.empty() ? std::string(fallback) : name;
}

std::string checkedTitle(std::string_view text) {
  std::string title = text::trimWithNewlines(text);
  if (title.empty()) throw ServiceError(400, "У задачи должно быть название");
  return title;
}

// limit counts characters, not bytes, so a cut does not split a Cyrillic letter.
std::string cleanLabel(std::string_view text, std::size_t limit) {
  std::string clean = text::trimWithNewlines(withoutControl(text));
  if (text::characterCount(clean) > limit) clean = text::characterPrefix(clean, limit);
  return clean;
}

// No text or an empty one means no deadline, which is how an edit clears it. A plain day overrides
// hasTime with false; an instant is rewritten in the server's own format.
Deadline checkedDeadline(const std::optional<std::string>& text, bool hasTime) {
  if (!text || text->empty()) return {};
  if (isCalendarDay(*text)) return {*text, false};
  if (const auto instant = parseIso8601(*text)) return {formatIso8601(*instant), hasTime};
  throw ServiceError(400, "Срок — это дата ГГГГ-ММ-ДД или время вида 2025-03-01T15:00:00Z");
}

std::string checkedFileName(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  // Kept as every reply shows it: a name that is not UTF-8 would read differently in the JSON
  // than in the download's header, and PostgreSQL refuses to store it at all.
  std::string plain = text::sanitizeUtf8(
      text::trimWithNewlines(withoutControl(cut == std::string_view::npos ? name : name.substr(cut + 1))));
  // Tested after the cleaning, which can itself produce these names: "docs/" leaves nothing once
  // the folder part is cut.
  if (plain.empty() || plain == "." || plain == "..") throw ServiceError(400, "У файла должно быть имя");
  // Counted in bytes: 128 two-byte Cyrillic letters are already 256 and too long.
  if (plain.size() > 255) throw ServiceError(400, "Имя файла длиннее 255 байт");
  return plain;
}

// A type that is empty, over 200 bytes or not printable ASCII is not refused but replaced by one
// derived from the file name.
std::string checkedMime(std::string_view mime, std::string_view fileName) {
  const bool plain = !mime.empty() && mime.size() <= 200 &&
                     std::all_of(mime.begin(), mime.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  if (plain) return std::string(mime);
  return MurvelAPI::mime(std::filesystem::path(std::string(fileName)));
}

}  // namespace murvel::server
