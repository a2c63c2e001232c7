/*
 * Keeps the sign-in as a small JSON file: save() goes through toJson, load() through json::parse
 * and fromJson. The overloads without a directory look up the default one and hand over to those
 * that take it. Loading turns decoding and system errors into an empty result and removal ignores
 * them, while save() lets them reach the caller. Nothing is cached, so every load reads the file
 * again.
 */
#include "core/remote/Account.h"

#include "core/store/Files.h"
#include "core/store/TaskRepository.h"
#include "core/text/JsonFields.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <system_error>

#ifndef MURVEL_DEFAULT_SERVER
#error "MURVEL_DEFAULT_SERVER must name the built-in server (set by the build)"
#endif

namespace murvel {

std::string Account::deviceName() {
  // Zero-filled, and gethostname is given one byte less than the size, so the text stays
  // terminated even if a long name is cut.
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "linux";
  return name.data();
}

std::string Account::defaultServer() {
  if (const char* server = std::getenv("MURVEL_SERVER")) return server;
  return MURVEL_DEFAULT_SERVER;
}

std::filesystem::path Account::fileURL(const std::filesystem::path& directory) { return directory / "account.json"; }
std::filesystem::path Account::fileURL() { return fileURL(TaskRepository::defaultDirectory()); }

std::optional<Account> Account::load(const std::filesystem::path& directory) {
  try {
    const std::optional<std::string> bytes = readFileIfExists(fileURL(directory));
    if (!bytes) return std::nullopt;
    return fromJson<Account>(json::parse(*bytes));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<Account> Account::load() {
  try {
    // The directory is looked up before the inner load() enters its own try block, so its error
    // has to be caught here.
    return load(TaskRepository::defaultDirectory());
  } catch (const std::system_error&) {  // the working directory is gone, so a relative path has no meaning
    return std::nullopt;
  }
}

void Account::save(const std::filesystem::path& directory) const {
  writeFileAtomically(fileURL(directory), json::compact(toJson(*this)), 0600);
}

void Account::save() const { save(TaskRepository::defaultDirectory()); }

void Account::remove(const std::filesystem::path& directory) {
  std::error_code ignored;
  // The error_code overload reports failures, such as a denied permission, without throwing.
  std::filesystem::remove(fileURL(directory), ignored);
}

void Account::remove() {
  try {
    remove(TaskRepository::defaultDirectory());
  } catch (const std::system_error&) {
  }
}

template <>
Account fromJson<Account>(const json::value& v, const std::string& path) {
  const json::Fields f(v, path);
  // Filled by position: server and token are both strings, so reordering the fields in Account
  // would swap them without a compile error.
  return Account{f.string("server"), f.string("token"), fromJson<RemoteUser>(f.any("user"), f.at("user"))};
}

// The keys must stay the ones fromJson reads, or a saved account no longer loads.
json::object toJson(const Account& a) { return {{"server", a.server}, {"token", a.token}, {"user", toJson(a.user)}}; }

}  // namespace murvel
