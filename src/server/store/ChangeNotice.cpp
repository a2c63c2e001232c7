// Writing and reading the notices instances exchange through the database.
#include "server/store/ChangeNotice.h"

#include <charconv>
#include <random>

namespace murvel::server {

namespace {

// Stands where a change has its sequence number; number() refuses it, so the two kinds cannot be
// confused.
constexpr std::string_view endedWord = "ended";
constexpr int keyDigits = 16;

// The whole text must be a decimal from 0 up: "", "12x", "-1" and a value too large for 64 bits
// all give nothing.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// "<id>" or "<id>:<16 hex digits>".
std::optional<SessionEnd> sessionEnd(std::string_view text) {
  const std::size_t colon = text.find(':');
  // With no colon, `colon` is npos and substr takes the whole text as the id.
  const auto user = number(text.substr(0, colon));
  if (!user) return std::nullopt;
  if (colon == std::string_view::npos) return SessionEnd{*user, std::nullopt};
  const std::string_view digits = text.substr(colon + 1);
  std::uint64_t key = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), key, 16);
  // The length is checked separately because from_chars would accept fewer digits: "7:ff" is
  // refused.
  if (digits.size() != std::size_t{keyDigits} || ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return SessionEnd{*user, key};
}

constexpr char hexDigits[] = "0123456789abcdef";

std::string sessionEndText(const SessionEnd& end) {
  std::string text = std::to_string(end.user);
  if (!end.key) return text;
  text += ':';
  // Goes from the top four bits (shift 60) down to the lowest and keeps leading zeros, so key 255
  // becomes "00000000000000ff", the full width sessionEnd() demands.
  for (int shift = 4 * (keyDigits - 1); shift >= 0; shift -= 4) text += hexDigits[(*end.key >> shift) & 0xf];
  return text;
}

// `head` followed by the items, comma-separated, in as few payloads of at most `limit` bytes as
// the items allow (an item longer than the room left starts the next one).
std::vector<std::string> splitNotices(const std::string& head, const std::vector<std::string>& items,
                                      std::size_t limit) {
  std::vector<std::string> out;
  std::string current = head;
  for (const std::string& item : items) {
    const bool first = current.size() == head.size();
    // The 1 is for the comma. With head "ab 5 " and limit 9, items 12 and 34 part: "ab 5 12" has 7
    // bytes and 7 + 1 + 2 is over 9. The first item after a head is added whatever its length, so
    // a payload is never a bare head.
    if (!first && current.size() + 1 + item.size() > limit) {
      out.push_back(std::move(current));
      current = head;
    }
    if (current.size() > head.size()) current += ',';
    current += item;
  }
  // With no items nothing is returned, so there is no notice to send.
  if (current.size() > head.size()) out.push_back(std::move(current));
  return out;
}

// Calls `item` with each of the comma-separated items; false when one is empty or refused.
template <class Item>
bool eachItem(std::string_view items, Item item) {
  while (!items.empty()) {
    const std::size_t comma = items.find(',');
    if (!item(items.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    items.remove_prefix(comma + 1);
    // A trailing comma, as in "1,2,", leaves nothing to read; without this check the loop would
    // end and report success.
    if (items.empty()) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> encodeChangeNotices(std::string_view origin, std::int64_t seq,
                                             const std::vector<std::int64_t>& users, std::size_t limit) {
  std::vector<std::string> items;
  items.reserve(users.size());
  for (const auto user : users) items.push_back(std::to_string(user));
  // The origin must hold no space, because decodeChangeNotice() ends it at the first one.
  return splitNotices(std::string(origin) + ' ' + std::to_string(seq) + ' ', items, limit);
}

std::vector<std::string> encodeSessionEndNotices(std::string_view origin, const std::vector<SessionEnd>& ended,
                                                 std::size_t limit) {
  std::vector<std::string> items;
  items.reserve(ended.size());
  for (const auto& end : ended) items.push_back(sessionEndText(end));
  return splitNotices(std::string(origin) + ' ' + std::string(endedWord) + ' ', items, limit);
}

std::optional<ChangeNotice> decodeChangeNotice(std::string_view payload) {
  const std::size_t first = payload.find(' ');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const std::size_t second = payload.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  ChangeNotice notice;
  notice.origin = std::string(payload.substr(0, first));
  const std::string_view kind = payload.substr(first + 1, second - first - 1);
  const std::string_view items = payload.substr(second + 1);
  if (kind == endedWord) {
    const bool read = eachItem(items, [&](std::string_view text) {
      const auto end = sessionEnd(text);
      if (end) notice.ended.push_back(*end);
      return end.has_value();
    });
    // An empty list passes eachItem() without a call, so it is refused here. One bad item drops
    // the whole notice, including the items already read.
    if (!read || notice.ended.empty()) return std::nullopt;
    return notice;
  }
  const auto seq = number(kind);
  if (!seq) return std::nullopt;
  notice.seq = *seq;
  const bool read = eachItem(items, [&](std::string_view text) {
    const auto id = number(text);
    if (id) notice.users.push_back(*id);
    return id.has_value();
  });
  if (!read || notice.users.empty()) return std::nullopt;
  return notice;
}

// Four random words of 32 bits give 32 hex digits, which hold no space and so fit the notice
// format.
std::string newOriginTag() {
  std::random_device random;
  std::string tag;
  for (int i = 0; i < 4; ++i) {
    const auto word = random();
    // Takes the word a byte at a time, lowest byte first, and writes each byte's high digit before
    // its low one.
    for (int shift = 0; shift < 32; shift += 8) {
      tag += hexDigits[(word >> (shift + 4)) & 0xf];
      tag += hexDigits[(word >> shift) & 0xf];
    }
  }
  return tag;
}

}  // namespace murvel::server
