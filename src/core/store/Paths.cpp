/*
 * Works out per-user directories from the environment, with fixed locations under the home
 * directory as the fallback. The directory functions build on home(), and the downloads lookup
 * also reads a configuration file. Nothing is created or checked for existence here, and nothing
 * is cached, so each call sees the current environment.
 */
#include "core/store/Paths.h"

#include "core/store/Files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace murvel::paths {

namespace {

// An unset variable and an empty one both come back as an empty string, so callers test only for
// empty.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Reads XDG_DOWNLOAD_DIR="$HOME/Some Dir" from a user-dirs.dirs file.
std::filesystem::path xdgDownloadDir(const std::filesystem::path& configFile) {
  std::optional<std::string> contents;
  try {
    contents = readFileIfExists(configFile);
  } catch (const std::exception&) {
    // An unreadable file counts like a missing one: the empty path sends the caller to its
    // default.
    return {};
  }
  if (!contents) return {};
  std::istringstream lines(*contents);
  std::string line;
  while (std::getline(lines, line)) {
    static constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    // A match at position 0 is required, so a commented-out line is skipped. The first line with
    // the key decides, even if its value turns out unusable.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The slash must go too, since joining an absolute path would discard home(): "$HOME/Some Dir"
    // is cut at 6 to "Some Dir", and a bare "$HOME" at 5 to nothing.
    if (value.rfind("$HOME", 0) == 0) return home() / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
    if (!value.empty() && value.front() == '/') return value;
    return {};
  }
  return {};
}

}  // namespace

std::filesystem::path home() {
  if (std::string h = env("HOME"); !h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

std::filesystem::path expandTilde(std::string_view path) {
  if (path == "~") return home();
  if (path.size() >= 2 && path[0] == '~' && path[1] == '/') return home() / std::filesystem::path(path.substr(2));
  return std::filesystem::path(path);
}

std::filesystem::path userDataDirectory() {
#ifdef __APPLE__
  return home() / "Library" / "Application Support";
#else
  // A relative value is ignored as if unset, so the result does not depend on the working
  // directory.
  if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
  return home() / ".local" / "share";
#endif
}

std::filesystem::path userStateDirectory() {
#ifdef __APPLE__
  return userDataDirectory();
#else
  if (std::string xdg = env("XDG_STATE_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
  return home() / ".local" / "state";
#endif
}

std::filesystem::path downloadsDirectory() {
#ifndef __APPLE__
  std::filesystem::path config = home() / ".config";
  if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') config = xdg;
  if (std::filesystem::path dir = xdgDownloadDir(config / "user-dirs.dirs"); !dir.empty()) return dir;
#endif
  return home() / "Downloads";
}

}  // namespace murvel::paths
