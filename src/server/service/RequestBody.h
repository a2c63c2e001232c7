// Reading a JSON request body strictly: it must be one JSON object; a required member must be
// there with its type, an optional one may be missing or null. Every failure is ServiceError
// 400 with a Russian text naming the member.
#pragma once

#include "core/text/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvel::server {

class RequestBody {
 public:
  /// An empty body reads as the empty object: the operations without a body send none.
  explicit RequestBody(std::string_view text);

  std::string string(std::string_view key) const;
  /// Texts: a NUL byte in one is refused (400).
  std::optional<std::string> optString(std::string_view key) const;
  /// A password: any bytes, since it is only ever hashed and compared, never stored as sent.
  std::string secret(std::string_view key) const;
  std::optional<bool> optBoolean(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;

 private:
  const json::value* find(std::string_view key) const;
  std::optional<std::string> optSecret(std::string_view key) const;
  [[noreturn]] void wrongType(std::string_view key, std::string_view type) const;

  json::value document_;
};

}  // namespace murvel::server
