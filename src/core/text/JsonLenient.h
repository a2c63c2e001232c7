// Lenient reading of tool arguments: a member that is absent or of another JSON type counts as
// absent, and the caller decides whether that is an error.
#pragma once

#include "core/text/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvel::json {

std::optional<std::string> optString(const object& o, std::string_view key);
std::optional<bool> optBool(const object& o, std::string_view key);
/// A whole number by asInteger's rules.
std::optional<std::int64_t> optInt(const object& o, std::string_view key);
const array* optArray(const object& o, std::string_view key);
const object* optObject(const object& o, std::string_view key);

}  // namespace murvel::json
