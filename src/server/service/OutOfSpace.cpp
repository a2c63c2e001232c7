/*
 * Classifies a caught exception by its dynamic type, and builds the 507 reply with the exception's
 * text kept in its detail.
 */
#include "server/service/OutOfSpace.h"

#include "server/store/Pg.h"
#include "server/store/Sqlite.h"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace murvel::server {

bool isOutOfSpace(const std::exception& e) {
  // The mask drops SQLite's extended bits, leaving the primary result code.
  if (const auto* s = dynamic_cast<const sqlite::Error*>(&e)) return (s->code() & 0xff) == SQLITE_FULL;
  if (const auto* p = dynamic_cast<const pg::Error*>(&e)) return p->sqlState() == "53100";
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    // EDQUOT has no std::errc name, hence the explicit code.
    return s->code() == std::errc::no_space_on_device || s->code() == std::error_code(EDQUOT, std::generic_category());
  }
  return false;
}

ApiReply outOfSpace(const std::exception& e) {
  ApiReply r = Api::error(507, "На сервере закончилось место, изменение не сохранено");
  r.detail = e.what();
  return r;
}

}  // namespace murvel::server
