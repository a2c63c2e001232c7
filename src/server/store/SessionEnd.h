// How an open event stream knows its session, and how the end of sessions is told to the streams
// of this instance and of the others on the same database.
//
// A stream keeps a key of 64 bits taken from its session's token hash rather than the hash
// itself: thousands of idle streams then stay as small as they were. Two sessions whose keys
// collide (about one chance in 2^64 per pair) would only mean that ending one also ends the
// other's streams, and its client connects again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace murvel::server {

/// A session as its streams know it.
struct SessionRef {
  std::int64_t user = 0;
  std::uint64_t key = 0;  // sessionKey() of its token hash

  friend bool operator==(const SessionRef&, const SessionRef&) = default;
};

/// Sessions that ended: one of the user's, or every one of them (the account is gone).
struct SessionEnd {
  std::int64_t user = 0;
  std::optional<std::uint64_t> key;  // none: all of the user's sessions

  /// Whether the session `session` is one of those that ended.
  bool ends(const SessionRef& session) const { return session.user == user && (!key || *key == session.key); }
  friend bool operator==(const SessionEnd&, const SessionEnd&) = default;
};

/// The key of the session whose token hash (SHA-256 in hex) is `tokenHash`: its first 16 digits.
std::uint64_t sessionKey(std::string_view tokenHash);

}  // namespace murvel::server
