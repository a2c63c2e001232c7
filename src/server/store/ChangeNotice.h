// The text one instance sends the others through PostgreSQL's NOTIFY (channel murvel_changes) when
// a change commits: who sent it (so that an instance can drop its own echo: its streams heard of
// the change at commit), the change's sequence number, and the ids of the users it concerns.
//
//   "<origin> <seq> <id>,<id>,…"
//
// Ended sessions (a logout, a deleted account, sessions expired) go the same way, so that every
// instance closes their event streams. Each is a user's id, alone for all of the user's sessions,
// or with the session's key in 16 hex digits. An instance that knows only changes reads "ended"
// as a malformed sequence number and ignores the notice.
//
//   "<origin> ended <id>,<id>:<key>,…"
//
// A NOTIFY payload must stay under 8000 bytes, so a notice that names very many users or
// sessions is split into several of the same kind (and sequence number): each names only real
// ones, so a listener never has to wake or check streams the notice does not concern.
#pragma once

#include "server/store/SessionEnd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::server {

/// A notice read back: a change (`seq` and `users`) or sessions that ended (`ended`).
struct ChangeNotice {
  std::string origin;
  std::int64_t seq = 0;
  std::vector<std::int64_t> users;
  std::vector<SessionEnd> ended = {};
};

/// The payloads for one change, each at most `limit` bytes (PostgreSQL's limit is 8000).
std::vector<std::string> encodeChangeNotices(std::string_view origin, std::int64_t seq,
                                             const std::vector<std::int64_t>& users, std::size_t limit = 7900);

/// The payloads that tell of ended sessions, each at most `limit` bytes.
std::vector<std::string> encodeSessionEndNotices(std::string_view origin, const std::vector<SessionEnd>& ended,
                                                 std::size_t limit = 7900);

/// A payload read back; nothing for a malformed one (another program on the same channel).
std::optional<ChangeNotice> decodeChangeNotice(std::string_view payload);

/// A fresh random origin tag for one store.
std::string newOriginTag();

}  // namespace murvel::server
