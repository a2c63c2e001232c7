// Which engine keeps the service's data: the embedded SQLite file by default, or a PostgreSQL
// database named by a postgresql:// URL that several instances can share.
#pragma once

#include "server/store/ServiceStore.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace murvel::server {

/// True for the URLs the PostgreSQL engine takes: "postgresql://…" or "postgres://…".
bool isPostgresUrl(std::string_view url);

/// The URL fit for a log or an error message: a password in it (after "user:" or as the
/// "password" query parameter) shows as "***".
std::string maskedDatabaseUrl(std::string_view url);

/// Opens the store: PostgreSQL at `database` when it is given, else the SQLite file `sqliteFile`.
/// `readers` read connections beside the writer's.
std::unique_ptr<ServiceStore> openServiceStore(const std::string& database, const std::filesystem::path& sqliteFile,
                                               unsigned readers);

}  // namespace murvel::server
