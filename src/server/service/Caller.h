// Who makes a request that changes something: a user already known, or the bearer token of one
// whose session the change checks inside its own write transaction. A change then reads the
// session where it writes anyway, instead of in a read transaction of its own before it, which
// cost every change a tenth of its time.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace murvel::server {

class Caller {
 public:
  /// A user whose session was checked already (or who acts for the operator, in tests).
  Caller(std::int64_t user) : user_(user) {}  // NOLINT(google-explicit-constructor): a known user is a caller

  /// A caller known only by a bearer token, yet to be checked.
  static Caller withToken(std::string_view token);

  /// The user, once known: 0 until the session has been checked.
  std::int64_t user() const { return user_; }
  bool checked() const { return user_ != 0; }
  const std::string& tokenHash() const { return tokenHash_; }
  /// The session was checked: the caller is this user. The caller is passed down as const, the
  /// one piece of it the change fills in.
  void checkedAs(std::int64_t user) const { user_ = user; }

 private:
  Caller() = default;
  mutable std::int64_t user_ = 0;
  std::string tokenHash_;
};

/// The caller's session is unknown or over: the request is answered 401 and changes nothing.
class NotSignedIn : public std::runtime_error {
 public:
  NotSignedIn() : std::runtime_error("no session") {}
};

}  // namespace murvel::server
