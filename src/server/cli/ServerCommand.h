// The command line of murvel_server: serving, making an invitation, backing up, moving to PostgreSQL.
#pragma once

#include "server/http/ServerOptions.h"
#include "server/service/Housekeeping.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvel::server {

enum class CommandKind { serve, invite, backup, deleteUser, migrate, help, version };

struct ServerCommand {
  CommandKind kind = CommandKind::serve;
  ServerOptions server;
  std::filesystem::path dataDir;
  std::string database;  // "postgresql://…", or empty for the SQLite database in dataDir
  std::string publicUrl;
  int inviteDays = 7;
  std::filesystem::path backupTarget;  // a folder
  std::string username;                // of delete-user
  std::filesystem::path migrateFrom;   // of migrate: the embedded deployment's data folder
  std::string migrateTo;               // of migrate: "postgresql://…"
  HousekeepingOptions housekeeping;
};

/// Reads the arguments (without the program name) over the environment's MURVEL_SERVER_*
/// defaults. Throws std::invalid_argument with a message for the operator.
ServerCommand parseServerCommand(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);

/// The variables of `environ` that start with MURVEL_SERVER_, plus HOME and XDG_DATA_HOME.
std::map<std::string, std::string> serverEnvironment();

std::string serverUsage();

/// Runs murvel_server; the process's exit status.
int runServerCommand(int argc, char** argv);

}  // namespace murvel::server
