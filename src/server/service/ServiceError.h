// A refusal of the service: the HTTP status and the Russian text the client shows unchanged.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace murvel::server {

class ServiceError : public std::runtime_error {
 public:
  ServiceError(unsigned status, const std::string& text, std::chrono::seconds retryAfter = {})
      : std::runtime_error(text), status_(status), retryAfter_(retryAfter) {}
  unsigned status() const { return status_; }
  /// For a refusal that passes with time (429): when to try again; 0 when it does not say.
  std::chrono::seconds retryAfter() const { return retryAfter_; }

 private:
  unsigned status_;
  std::chrono::seconds retryAfter_;
};

}  // namespace murvel::server
