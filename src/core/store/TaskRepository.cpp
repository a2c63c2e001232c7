#include "core/store/TaskRepository.h"

#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "core/store/FileLock.h"
#include "core/store/Files.h"
#include "core/store/Paths.h"
#include "core/store/SystemError.h"
#include "core/text/Json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace murvel {

std::filesystem::path TaskRepository::defaultDirectory() {
  if (const char* dir = std::getenv("MURVEL_DATA_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::absolute(paths::expandTilde(dir));
  }
  return paths::userDataDirectory() / "Murvel";
}

TaskRepository::TaskRepository(std::filesystem::path directory, Clock clock)
    : directory_(std::move(directory)),
      fileURL_(directory_ / "tasks.json"),
      lockURL_(directory_ / ".tasks.lock"),
      clock_(std::move(clock)) {
  // The folder holds one person's tasks and sign-in, so it is made theirs alone; its parents are
  // made as usual, and a folder that exists keeps its mode.
  std::filesystem::path folder = directory_.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  ::mkdir(folder.c_str(), 0700);
}

std::optional<TaskRepository::Decoded> TaskRepository::takeHandOff() const {
  const std::lock_guard guard(handOffMutex_);
  return std::exchange(handOff_, std::nullopt);
}

std::optional<TaskRepository::Decoded> TaskRepository::decodeUnlocked(std::optional<Decoded> earlier) const {
  // Decoding depends on nothing but the bytes, so records decoded from these very bytes a moment
  // ago are what decoding them again would give.
  if (earlier && fileHolds(fileURL_, earlier->bytes)) {
    TaskGroups::setCurrent(*earlier->file.groups);
    return earlier;
  }
  std::optional<std::string> bytes = readFileIfExists(fileURL_);
  if (!bytes) {
    TaskGroups::setCurrent(TaskGroups::defaults());
    return std::nullopt;
  }
  // An empty file is what a writer that never got to write leaves behind: no tasks, and the
  // registry keeps what it had.
  if (bytes->empty()) return std::nullopt;
  TaskFile file = decodeTaskFile(*bytes);
  if (!file.groups) file.groups = TaskGroups::legacy(file.tasks);
  TaskGroups::setCurrent(*file.groups);
  return Decoded{std::move(*bytes), std::move(file)};
}

TaskFile TaskRepository::readFileUnlocked() const {
  std::optional<Decoded> decoded = decodeUnlocked(takeHandOff());
  return decoded ? std::move(decoded->file) : TaskFile{};
}

std::vector<TaskItem> TaskRepository::load() const {
  const FileLock lock(lockURL_);
  try {
    return readFileUnlocked().tasks;
  } catch (const json::DecodeError&) {
    // The next change moves the file aside; until then it holds no tasks we could show.
    return {};
  }
}

std::vector<TaskGroup> TaskRepository::loadGroups() const {
  {
    const FileLock lock(lockURL_);
    try {
      std::optional<Decoded> decoded = decodeUnlocked(takeHandOff());
      const std::lock_guard guard(handOffMutex_);
      handOff_ = std::move(decoded);
    } catch (const std::exception&) {
      // The registry keeps the groups it had.
    }
  }
  return TaskGroups::current();
}

std::optional<Instant> TaskRepository::modificationDate() const {
  std::error_code error;
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(fileURL_, error);
  if (error) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(modified));
}

void TaskRepository::moveAside() const {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(clock_()).time_since_epoch().count();
  const std::filesystem::path aside = directory_ / ("tasks.corrupt-" + std::to_string(seconds) + ".json");
  // An earlier copy under the same name is never replaced: the cycle stops instead.
  if (!renameNoReplace(fileURL_, aside)) {
    throwSystemError(EEXIST, "cannot move the unreadable " + fileURL_.string() + " aside to " + aside.string());
  }
}

void TaskRepository::write(const TaskFile& file, const FileLock& lock) const {
  const std::string bytes = encodeTaskFile(file);
  // A writer killed mid-write leaves its temporary file; under the lock no other write is under
  // way, so every one found now is such a leftover.
  if (lock.held()) removeStaleTemporaries(fileURL_);
  // A new file is the owner's alone; whoever set the mode of an existing one meant it to stay so.
  writeFileAtomically(fileURL_, bytes, permissionsOf(fileURL_).value_or(0600));
}

TaskFile TaskRepository::readOrRecoverUnlocked() const {
  try {
    return readFileUnlocked();
  } catch (const json::DecodeError&) {
  } catch (const std::system_error&) {
  }
  moveAside();
  return {};
}

void TaskRepository::runTaskCycle(const TaskChange& change) {
  const FileLock lock(lockURL_);
  TaskFile file = readOrRecoverUnlocked();
  change(file.tasks);
  file.version = 2;
  write(file, lock);
}

void TaskRepository::runGroupCycle(const GroupChange& change) {
  const FileLock lock(lockURL_);
  TaskFile file = readOrRecoverUnlocked();
  // A decoded file always has groups by now (its own or the ones rebuilt for it). Without them
  // (no file, an empty or a recovered one), or with an empty list stored, the registry shows the
  // default groups, and a group change starts from those rather than from nothing.
  std::vector<TaskGroup> groups = file.groups.value_or(std::vector<TaskGroup>{});
  if (groups.empty()) groups = TaskGroups::defaults();
  change(groups, file.tasks);
  file.version = 2;
  file.groups = groups;
  write(file, lock);
  TaskGroups::setCurrent(std::move(groups));
}

}  // namespace murvel
