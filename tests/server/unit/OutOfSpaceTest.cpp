// Which failures tell the client that the server has no space left (507) rather than the generic
// 500: the full disk as each engine and the file system report it, and nothing else.
#include "server/service/OutOfSpace.h"
#include "server/store/Pg.h"
#include "server/store/Sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

namespace murvel::server::testing {
namespace {

TEST(OutOfSpace, OnlyAFullDiskIsOutOfSpace) {
  struct Case {
    std::function<void()> fail;
    bool outOfSpace;
  };
  const Case cases[] = {
      {[] { throw sqlite::Error(SQLITE_FULL, "database or disk is full"); }, true},
      {[] { throw pg::Error("53100", "could not extend file"); }, true},
      {[] { throw std::system_error(ENOSPC, std::generic_category(), "write upload temp"); }, true},
      {[] { throw std::filesystem::filesystem_error("copy", std::error_code(EDQUOT, std::generic_category())); }, true},
      {[] { throw sqlite::Error(SQLITE_BUSY, "database is locked"); }, false},
      {[] { throw sqlite::Error(SQLITE_IOERR_WRITE, "disk I/O error"); }, false},
      {[] { throw pg::Error("23505", "duplicate key value"); }, false},
      {[] { throw std::system_error(EIO, std::generic_category(), "write upload temp"); }, false},
      {[] { throw std::runtime_error("anything else"); }, false},
  };
  for (const Case& c : cases) {
    try {
      c.fail();
    } catch (const std::exception& e) {
      EXPECT_EQ(isOutOfSpace(e), c.outOfSpace) << e.what();
      if (c.outOfSpace) {
        const ApiReply r = outOfSpace(e);
        EXPECT_EQ(r.status, 507u);
        EXPECT_EQ(r.body, R"({"error":"На сервере закончилось место, изменение не сохранено"})");
        EXPECT_EQ(r.detail, e.what());
      }
    }
  }
}

}  // namespace
}  // namespace murvel::server::testing
