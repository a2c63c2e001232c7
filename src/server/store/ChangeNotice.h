// The text one instance sends the others through PostgreSQL's NOTIFY (channel murvel_changes) when a change commits:
// who sent it (so that an instance can drop its own echo: its streams heard of the change at
// commit), the change's sequence number, and the ids of the users it concerns.
//
//   "<origin> <seq> <id>,<id>,…"
//
// A NOTIFY payload must stay under 8000 bytes, so a change that concerns very many users is
// split into several notices with the same sequence number: each names only real users, so a
// listener never has to wake streams the change does not concern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::server {

struct ChangeNotice {
  std::string origin;
  std::int64_t seq = 0;
  std::vector<std::int64_t> users;
};

/// The payloads for one change, each at most `limit` bytes (PostgreSQL's limit is 8000).
std::vector<std::string> encodeChangeNotices(std::string_view origin, std::int64_t seq,
                                             const std::vector<std::int64_t>& users, std::size_t limit = 7900);

/// A payload read back; nothing for a malformed one (another program on the same channel).
std::optional<ChangeNotice> decodeChangeNotice(std::string_view payload);

/// A fresh random origin tag for one store.
std::string newOriginTag();

}  // namespace murvel::server
