// The saved sign-in: which server, the bearer token and the signed-in user, kept as
// "account.json" beside the task file. The companion application writes the same file.
#pragma once

#include "core/remote/RemoteRecords.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murvel {

struct Account {
  std::string server;  // base URL as MurvelAPI normalises it
  std::string token;
  RemoteUser user;

  /// MURVEL_SERVER exactly as set (even empty, not trimmed), else the built-in default server.
  /// Read anew on every call.
  static std::string defaultServer();

  /// The name the server lists a sign-in from this computer under: the host name, "linux"
  /// when it has none.
  static std::string deviceName();

  /// "account.json" in TaskRepository::defaultDirectory() (which follows MURVEL_DATA_DIR), or in
  /// the given data directory.
  static std::filesystem::path fileURL();
  static std::filesystem::path fileURL(const std::filesystem::path& directory);

  /// The saved account, or nothing when the file is missing, unreadable or not a whole account.
  /// Never fails, and never touches a damaged file.
  static std::optional<Account> load();
  static std::optional<Account> load(const std::filesystem::path& directory);

  /// Writes the account as compact JSON, atomically and durably, readable by the owner only
  /// (mode 0600 from the moment the file exists). Does not create the directory. Throws
  /// std::system_error.
  void save() const;
  void save(const std::filesystem::path& directory) const;

  /// Deletes the file; a missing file or any other failure is ignored.
  static void remove();
  static void remove(const std::filesystem::path& directory);

  bool operator==(const Account&) const = default;
};

template <>
Account fromJson<Account>(const json::value& v, const std::string& path);
json::object toJson(const Account& account);

}  // namespace murvel
