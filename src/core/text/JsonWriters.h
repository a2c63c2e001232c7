// The writers of JSON text: compact lines for the protocol and the service, indented documents
// for people, and the quoting of one string that both share with the task file's writer.
#pragma once

#include "core/text/Json.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace murvel::json {

/// One line of compact JSON: no white space, slashes as they are, non-ASCII as raw UTF-8.
/// Bytes that are not valid UTF-8 (possible only in strings that came from outside the parser,
/// such as file names) are replaced by U+FFFD, so the result is always valid JSON.
std::string compact(const value& v);

/// Writes what compact(v) gives to `out`, piece by piece, so that a long document never stands
/// in memory a second time as one text. False when the stream fails.
bool writeCompact(std::FILE* out, const value& v);
/// Appends `text` as a JSON string, quoted and escaped exactly as the library's writer does it,
/// and many times faster on long texts. The bytes are not checked for UTF-8.
void appendQuoted(std::string& out, std::string_view text);
/// appendQuoted, checking the bytes for UTF-8 in the same pass: whether `text` is valid UTF-8
/// (text::isValidUtf8). What is appended is the same either way.
bool appendQuotedChecked(std::string& out, std::string_view text);

/// Indented JSON (two spaces a level), members in the order the object holds them.
std::string pretty(const value& v);

}  // namespace murvel::json
