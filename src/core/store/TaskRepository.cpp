#include "core/store/TaskRepository.h"

#include "core/store/Paths.h"

#include <cstdlib>
#include <system_error>

namespace murvel {

std::filesystem::path TaskRepository::defaultDirectory() {
  if (const char* dir = std::getenv("MURVEL_DATA_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::absolute(paths::expandTilde(dir));
  }
  return paths::userDataDirectory() / "Murvel";
}

TaskRepository::TaskRepository(std::filesystem::path directory)
    : directory_(std::move(directory)), fileURL_(directory_ / "tasks.json"), lockURL_(directory_ / ".tasks.lock") {
  std::error_code ignored;
  std::filesystem::create_directories(directory_, ignored);
}

}  // namespace murvel
