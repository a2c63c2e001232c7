// Reading the service's environment file and taking it over the process's environment.
#include "server/cli/ServiceSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace murvel::server {

namespace {

// Yields a view into `text`, so the text must outlive it. The "\r" matters for files with CRLF
// line ends, since getline drops only the "\n". A blank line gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Takes off one matching pair only: "a' with unlike ends stays as it is, and the size check keeps
// a lone quote from counting as both ends.
std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

ServiceFiles installedServiceFiles() {
  return {"murvel-server", MURVEL_SERVICE_SETTINGS_FILE, "/var/lib/murvel-server"};
}

std::map<std::string, std::string> readServiceSettings(const std::filesystem::path& file) {
  std::error_code missing;
  // Only a file known to be absent counts as having no settings. When the lookup itself fails,
  // `missing` is set, and the read goes on to the check at the end.
  if (!std::filesystem::exists(file, missing) && !missing) return {};
  std::ifstream in(file);
  std::map<std::string, std::string> settings;
  std::string line;
  while (in && std::getline(in, line)) {
    const auto text = trimmed(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    // The first "=" splits the line, so A=b=c gives the value b=c.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const auto name = trimmed(text.substr(0, eq));
    // Trimming comes before unquoting, so blanks inside the quotes survive. A name assigned twice
    // keeps its last value.
    if (name.starts_with("MURVEL_SERVER_")) settings[std::string(name)] = unquoted(trimmed(text.substr(eq + 1)));
  }
  // Reading to the end sets eof; a failed open or a read error leaves the loop without it.
  if (!in.eof())
    throw std::runtime_error("не удалось прочитать настройки службы " + file.string() + ": " + std::strerror(errno));
  return settings;
}

std::map<std::string, std::string> withServiceSettings(std::map<std::string, std::string> env, const ServiceFiles& service) {
  for (auto& [name, value] : readServiceSettings(service.settings))
    if (name != "MURVEL_SERVER_DATA") env.emplace(name, std::move(value));
  env.emplace("MURVEL_SERVER_DATA", service.dataDir.string());
  return env;
}

bool runsAsUser(const std::string& user) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The name in `entry` points into `buffer`, which must live until the comparison is done. A user
  // id without an entry returns 0 but leaves `found` null, hence the separate check.
  return getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && user == found->pw_name;
}

}  // namespace murvel::server
