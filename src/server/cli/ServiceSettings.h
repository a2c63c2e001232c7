// The packaged system service's settings file, read by the commands an admin runs as its user.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace murvel::server {

/// What the packaged system service runs with: its user, its settings file (the unit's
/// EnvironmentFile) and its data directory (systemd's state directory, the unit's --data).
struct ServiceFiles {
  std::string user;
  std::filesystem::path settings;
  std::filesystem::path dataDir;
};

/// The installed service's: murvel-server, <sysconfdir>/default/murvel-server, /var/lib/murvel-server.
ServiceFiles installedServiceFiles();

/// The MURVEL_SERVER_* assignments of an environment file as the unit reads it: KEY=VALUE
/// lines, "#" or ";" comment lines, a value optionally in single or double quotes. A missing
/// file has none; one that exists but cannot be read throws std::runtime_error.
std::map<std::string, std::string> readServiceSettings(const std::filesystem::path& file);

/// `env` as the service would see it: the settings file's variables that `env` does not set, and
/// the service's data directory unless `env` names one (as the unit does, the file's
/// MURVEL_SERVER_DATA is not taken).
std::map<std::string, std::string> withServiceSettings(std::map<std::string, std::string> env, const ServiceFiles& service);

/// Whether the process's effective user is `user`.
bool runsAsUser(const std::string& user);

}  // namespace murvel::server
