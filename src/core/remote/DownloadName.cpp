#include "core/remote/DownloadName.h"

namespace murvel {

std::string safeFileName(std::string_view serverName) {
  if (const std::size_t slash = serverName.rfind('/'); slash != std::string_view::npos) {
    serverName.remove_prefix(slash + 1);
  }
  std::string name;
  for (const char c : serverName) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  }
  if (name.empty() || name == "." || name == "..") return "file";
  return name;
}

std::string numberedFileName(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot != 0;
  const std::string_view base = hasExtension ? name.substr(0, dot) : name;
  const std::string_view extension = hasExtension ? name.substr(dot + 1) : std::string_view();
  std::string candidate = std::string(base) + " (" + std::to_string(n) + ")";
  if (!extension.empty()) candidate += "." + std::string(extension);
  return candidate;
}

}  // namespace murvel
