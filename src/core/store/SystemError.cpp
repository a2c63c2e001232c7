/*
 * Gives errno values a readable text: throwSystemError throws the value paired with the one
 * category object, and that category takes its words from systemReason.
 */
#include "core/store/SystemError.h"

#include <cerrno>
#include <string_view>
#include <utility>

namespace murvel {

namespace {

class RussianSystemCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "murvel.system"; }
  std::string message(int error) const override { return systemReason(error); }
  // The base class would answer with a condition of this category, which equals no std::errc
  // value; through the generic one, ENOENT still matches std::errc::no_such_file_or_directory.
  std::error_condition default_error_condition(int error) const noexcept override {
    return std::generic_category().default_error_condition(error);
  }
};

}  // namespace

std::string systemReason(int error) {
  static constexpr std::pair<int, std::string_view> reasons[] = {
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
  };
  for (const auto& [code, reason] : reasons) {
    if (code == error) return std::string(reason);
  }
  // Reached by any value outside the table, 0 included.
  return std::generic_category().message(error);
}

const std::error_category& systemCategory() {
  // Categories compare by address, so every code must refer to this single object.
  static const RussianSystemCategory category;
  return category;
}

void throwSystemError(int error, const std::string& what) { throw std::system_error(error, systemCategory(), what); }

}  // namespace murvel
