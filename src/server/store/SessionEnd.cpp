// The short key an event stream knows its session by.
#include "server/store/SessionEnd.h"

#include <charconv>

namespace murvel::server {

std::uint64_t sessionKey(std::string_view tokenHash) {
  std::uint64_t key = 0;
  const std::string_view digits = tokenHash.substr(0, 16);
  std::from_chars(digits.data(), digits.data() + digits.size(), key, 16);
  return key;
}

}  // namespace murvel::server
