// A refusal of the service: the HTTP status and the Russian text the client shows unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace murvel::server {

class ServiceError : public std::runtime_error {
 public:
  ServiceError(unsigned status, const std::string& text) : std::runtime_error(text), status_(status) {}
  unsigned status() const { return status_; }

 private:
  unsigned status_;
};

}  // namespace murvel::server
