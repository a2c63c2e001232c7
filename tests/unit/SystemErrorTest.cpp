// Failures of the file system in the words the person reads: the common reasons in Russian, the
// system's own text for the rest, in errors that still compare as the system's codes.
#include "core/store/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace murvel {
namespace {

TEST(SystemError, CommonReasonsAreRussianTheRestAsTheSystemSaysThem) {
  struct Case {
    int error;
    std::string reason;
  } cases[] = {
      {ENOSPC, "нет места на диске"},
      {EDQUOT, "превышена дисковая квота"},
      {EFBIG, "файл слишком большой"},
      {EROFS, "файловая система доступна только для чтения"},
      {EACCES, "нет прав доступа"},
      {EPERM, "действие не разрешено"},
      {ENOTDIR, "в пути файл вместо папки"},
      {EISDIR, "это папка, а не файл"},
      {ENOENT, "нет такого файла или папки"},
      {EEXIST, "файл уже существует"},
      {EIO, "ошибка ввода-вывода"},
      {ELOOP, std::strerror(ELOOP)},
      {EXDEV, std::strerror(EXDEV)},
      {99999, std::strerror(99999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(systemReason(c.error), c.reason);
    try {
      throwSystemError(c.error, "cannot write /data/tasks.json");
    } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write /data/tasks.json: " + c.reason);
      EXPECT_EQ(e.code().value(), c.error);
      EXPECT_TRUE(e.code() == std::error_condition(c.error, std::generic_category()));
    }
  }
  EXPECT_TRUE(std::error_code(ENOSPC, systemCategory()) == std::errc::no_space_on_device);
}

}  // namespace
}  // namespace murvel
