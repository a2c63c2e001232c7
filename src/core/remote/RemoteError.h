// The error of the remote service client: the HTTP status (0 without an HTTP reply) and the
// complete Russian text to show, which is also what().
#pragma once

#include <stdexcept>
#include <string>

namespace murvel {

class RemoteError : public std::runtime_error {
 public:
  RemoteError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}

  /// The HTTP status of the reply; 0 when there was none (no connection, bad address, unreadable
  /// reply); 413 for a file too large to upload.
  int status() const { return status_; }
  /// The text for the user, unchanged; the status is not part of it.
  std::string message() const { return what(); }

 private:
  int status_;
};

/// The error of a request that got no reply at all; `reason` says why (curl's or the loader's words).
inline RemoteError connectionError(const std::string& reason) {
  return RemoteError(0, "Нет связи с сервером: " + reason);
}

}  // namespace murvel
