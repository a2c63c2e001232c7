// The one parser setting of the program, for our own files, server replies and protocol lines.
#pragma once

#include "core/text/Json.h"

#include <optional>
#include <string_view>

namespace murvel::json {

/// Parses one JSON text strictly: any top-level value, no comments, no trailing commas, valid
/// UTF-8 only, nesting up to 10,000 levels, and no number too large for a double.
/// Throws DecodeError.
value parse(std::string_view text);

/// Like parse, but reports failure as an empty result.
std::optional<value> tryParse(std::string_view text);

}  // namespace murvel::json
