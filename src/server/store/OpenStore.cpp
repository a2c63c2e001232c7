#include "server/store/OpenStore.h"

#include "server/store/PgStore.h"
#include "server/store/SqliteStore.h"

#include <stdexcept>

namespace murvel::server {

namespace {

constexpr std::string_view schemes[] = {"postgresql://", "postgres://"};

// A query parameter's name as libpq reads it: percent escapes decoded ("pass%77ord" is "password").
std::string decodedName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto hex = [&](std::size_t at) {
      const char c = at < name.size() ? name[at] : '\0';
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (name[i] == '%' && hex(i + 1) >= 0 && hex(i + 2) >= 0) {
      out += static_cast<char>(hex(i + 1) * 16 + hex(i + 2));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace

bool isPostgresUrl(std::string_view url) {
  for (const auto scheme : schemes) {
    if (url.starts_with(scheme)) return true;
  }
  return false;
}

std::string maskedDatabaseUrl(std::string_view url) {
  std::size_t start = 0;
  for (const auto scheme : schemes) {
    if (url.starts_with(scheme)) start = scheme.size();
  }
  std::string out(url.substr(0, start));
  url.remove_prefix(start);
  // "user:password@host…". Everything before the last "@" is taken for the credentials, which
  // hides more than libpq reads as the password (it stops at the first "@" before a "/"), never
  // less; the user name stays when it is a plain one.
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = url.substr(0, at);
    const std::string_view user = credentials.substr(0, credentials.find(':'));
    if (user.find_first_of("/?&=") != std::string_view::npos) {
      out += "***";
    } else {
      out += user;
      if (user.size() < credentials.size()) out += ":***";
    }
    url.remove_prefix(at);
  }
  const std::size_t question = url.find('?');
  out += url.substr(0, question);
  if (question == std::string_view::npos) return out;
  std::string_view query = url.substr(question + 1);
  char separator = '?';
  for (;;) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    out += separator;
    const std::size_t eq = pair.find('=');
    out += pair.substr(0, eq);
    if (eq != std::string_view::npos) out += decodedName(pair.substr(0, eq)) == "password" ? "=***" : pair.substr(eq);
    separator = '&';
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return out;
}

std::unique_ptr<ServiceStore> openServiceStore(const std::string& database, const std::filesystem::path& sqliteFile,
                                               unsigned readers) {
  if (database.empty()) return std::make_unique<SqliteStore>(sqliteFile, readers);
  // A malformed address is not repeated: where it breaks, the masking cannot know what is password.
  if (!isPostgresUrl(database) || !pg::isValidUrl(database))
    throw std::runtime_error("the database address is not a valid postgresql:// URL");
  try {
    return std::make_unique<PgStore>(database, readers);
  } catch (const std::exception& e) {
    // Which database failed, for the operator, without its password.
    throw std::runtime_error(maskedDatabaseUrl(database) + ": " + e.what());
  }
}

}  // namespace murvel::server
