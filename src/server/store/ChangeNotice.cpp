#include "server/store/ChangeNotice.h"

#include <charconv>
#include <random>

namespace murvel::server {

namespace {

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> encodeChangeNotices(std::string_view origin, std::int64_t seq,
                                             const std::vector<std::int64_t>& users, std::size_t limit) {
  const std::string head = std::string(origin) + ' ' + std::to_string(seq) + ' ';
  std::vector<std::string> out;
  std::string current = head;
  for (const auto user : users) {
    const std::string id = std::to_string(user);
    const bool first = current.size() == head.size();
    if (!first && current.size() + 1 + id.size() > limit) {
      out.push_back(std::move(current));
      current = head;
    }
    if (current.size() > head.size()) current += ',';
    current += id;
  }
  if (current.size() > head.size()) out.push_back(std::move(current));
  return out;
}

std::optional<ChangeNotice> decodeChangeNotice(std::string_view payload) {
  const std::size_t first = payload.find(' ');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const std::size_t second = payload.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  ChangeNotice notice;
  notice.origin = std::string(payload.substr(0, first));
  const auto seq = number(payload.substr(first + 1, second - first - 1));
  if (!seq) return std::nullopt;
  notice.seq = *seq;
  std::string_view ids = payload.substr(second + 1);
  while (!ids.empty()) {
    const std::size_t comma = ids.find(',');
    const auto id = number(ids.substr(0, comma));
    if (!id) return std::nullopt;
    notice.users.push_back(*id);
    if (comma == std::string_view::npos) break;
    ids.remove_prefix(comma + 1);
    if (ids.empty()) return std::nullopt;
  }
  if (notice.users.empty()) return std::nullopt;
  return notice;
}

std::string newOriginTag() {
  std::random_device random;
  static constexpr char digits[] = "0123456789abcdef";
  std::string tag;
  for (int i = 0; i < 4; ++i) {
    const auto word = random();
    for (int shift = 0; shift < 32; shift += 8) {
      tag += digits[(word >> (shift + 4)) & 0xf];
      tag += digits[(word >> shift) & 0xf];
    }
  }
  return tag;
}

}  // namespace murvel::server
