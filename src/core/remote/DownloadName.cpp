#include "core/remote/DownloadName.h"

#include <unicode/utf8.h>

namespace murvel {

namespace {

// Control characters (C0, DEL, C1) and the line and paragraph separators: neither a file name nor
// the line of text that reports where a file went can carry them.
bool unwanted(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// At most `bytes` bytes of text, never ending inside a UTF-8 sequence.
std::string_view prefixBytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

std::string safeFileName(std::string_view serverName) {
  if (const std::size_t slash = serverName.rfind('/'); slash != std::string_view::npos) {
    serverName.remove_prefix(slash + 1);
  }
  std::string name;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(serverName.data());
  const auto length = static_cast<std::int32_t>(serverName.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      name += "\uFFFD";  // not UTF-8: a name the file system and the reply can both carry
    } else if (!unwanted(c)) {
      name.append(serverName.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  if (name.empty() || name == "." || name == "..") return "file";
  return numberedFileName(name, 1);
}

std::string numberedFileName(std::string_view name, int n) {
  if (n <= 1 && name.size() <= maxFileNameBytes) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot != 0;
  std::string_view base = hasExtension ? name.substr(0, dot) : name;
  // Appended piece by piece: GCC 12 takes `"literal" + std::string` for an overlapping copy
  // (-Wrestrict) once inlined in an optimised build.
  std::string marker;
  if (n > 1) marker.append(" (").append(std::to_string(n)).append(")");
  std::string extension;
  if (hasExtension && dot + 1 < name.size()) extension.append(".").append(name.substr(dot + 1));
  // Too long for one name: the base gives way, and the extension too when it alone is too long.
  if (marker.size() + extension.size() >= maxFileNameBytes) {
    base = name;
    extension.clear();
  }
  return std::string(prefixBytes(base, maxFileNameBytes - marker.size() - extension.size())) + marker + extension;
}

}  // namespace murvel
