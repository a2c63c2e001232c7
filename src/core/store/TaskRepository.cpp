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

#include <algorithm>
#include <atomic>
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

TaskRepository::TaskRepository(std::filesystem::path directory, Clock clock, AfterLoad afterLoad)
    : directory_(std::move(directory)),
      fileURL_(directory_ / "tasks.json"),
      lockURL_(directory_ / ".tasks.lock"),
      clock_(std::move(clock)),
      afterLoad_(afterLoad) {
  // The folder holds one person's tasks and sign-in, so it is made theirs alone; its parents are
  // made as usual, and a folder that exists keeps its mode.
  std::filesystem::path folder = directory_.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  ::mkdir(folder.c_str(), 0700);
}

void TaskRepository::syncUnlocked() const {
  // The file as it was when its bytes were last compared: not even read again.
  if (held_ && held_->identity && identityOf(fileURL_) == held_->identity) {
    TaskGroups::setCurrent(*held_->file.groups);
    return;
  }
  std::string bytes;
  std::optional<FileIdentity> identity;
  const std::string_view known = held_ ? std::string_view(held_->encoded.bytes) : std::string_view();
  switch (readFileUnlessHolds(fileURL_, known, bytes, &identity)) {
    case FileContents::missing:
      held_.reset();
      TaskGroups::setCurrent(TaskGroups::defaults());
      return;
    case FileContents::same:
      // Decoding depends on nothing but the bytes: the records held are what it would give.
      held_->identity = identity;
      break;
    case FileContents::other:
      held_.reset();
      // An empty file is what a writer that never got to write leaves behind: no tasks, and the
      // registry keeps what it had.
      if (bytes.empty()) return;
      // Bytes in our own form (another instance of this program wrote them, say) come with each
      // task's place, so that the next change copies the tasks it leaves alone.
      std::vector<ByteSpan> places;
      TaskFile file = decodeTaskFile(bytes, &places);
      if (!file.groups) file.groups = TaskGroups::legacy(file.tasks);
      const bool placesKnown = !places.empty();
      held_ = Held{.encoded = {.bytes = std::move(bytes), .tasks = std::move(places)},
                   .file = std::move(file),
                   .placesKnown = placesKnown,
                   .identity = identity};
      break;
  }
  TaskGroups::setCurrent(*held_->file.groups);
}

std::vector<TaskItem> TaskRepository::load() const {
  const FileLock lock(lockURL_);
  const std::lock_guard guard(heldMutex_);
  try {
    syncUnlocked();
  } catch (const json::DecodeError&) {
    // The next change moves the file aside; until then it holds no tasks we could show.
    return {};
  }
  if (!held_) return {};
  if (afterLoad_ == AfterLoad::keep) return held_->file.tasks;
  std::vector<TaskItem> tasks = std::move(held_->file.tasks);
  held_.reset();
  return tasks;
}

std::size_t TaskRepository::countTasks(const std::function<bool(const TaskItem&)>& test) const {
  std::size_t count = 0;
  readTasks([&](const std::vector<TaskItem>& tasks) {
    count = static_cast<std::size_t>(std::count_if(tasks.begin(), tasks.end(), test));
  });
  return count;
}

void TaskRepository::readTasks(const std::function<void(const std::vector<TaskItem>&)>& use) const {
  readTasks([&](const std::vector<TaskItem>& tasks, std::uint64_t) { use(tasks); });
}

void TaskRepository::readTasks(
    const std::function<void(const std::vector<TaskItem>&, std::uint64_t generation)>& use) const {
  // Generation 0: no tasks, as for a missing or empty file.
  static const std::vector<TaskItem> none;
  const FileLock lock(lockURL_);
  const std::lock_guard guard(heldMutex_);
  try {
    syncUnlocked();
  } catch (const json::DecodeError&) {
    use(none, 0);  // as load(): no tasks we could show
    return;
  }
  if (held_) use(held_->file.tasks, held_->generation);
  else use(none, 0);
}

std::uint64_t TaskRepository::nextGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::vector<TaskGroup> TaskRepository::loadGroups() const {
  {
    const FileLock lock(lockURL_);
    const std::lock_guard guard(heldMutex_);
    try {
      syncUnlocked();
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

void TaskRepository::write(TaskFile file, std::optional<UnchangedEnds> same, const FileLock& lock) const {
  // Whatever happens from here on, what was held is no longer the file.
  std::optional<Held> earlier = std::exchange(held_, std::nullopt);
  const bool copying = earlier && earlier->placesKnown && same;
  EncodedTaskFile encoded =
      copying ? reencodeTaskFile(file, std::move(earlier->encoded), *same) : encodeTaskFilePlaces(file);
  earlier.reset();
  // A writer killed mid-write leaves its temporary file; under the lock no other write is under
  // way, so every one found now is such a leftover.
  if (lock.held()) removeStaleTemporaries(fileURL_);
  // A new file is the owner's alone; whoever set the mode of an existing one meant it to stay so.
  writeFileAtomically(fileURL_, encoded.bytes, permissionsOf(fileURL_).value_or(0600));
  // The bytes written are the file now, and `file` is what they decode to, but for the parts of
  // a second they do not keep and the groups a file without them is read with.
  if (encoded.readsBack) {
    // The tasks left alone are the records held, already so.
    std::span<TaskItem> written(file.tasks);
    if (copying && same->head + same->tail <= written.size()) {
      written = written.subspan(same->head, written.size() - same->head - same->tail);
    }
    storedPrecision(written);
    if (!file.groups) file.groups = TaskGroups::legacy(file.tasks);
    // Written a moment ago: the times of the file cannot be trusted yet, so no identity.
    held_ = Held{.encoded = std::move(encoded), .file = std::move(file), .placesKnown = true, .identity = {}};
  }
}

TaskFile TaskRepository::readOrRecoverUnlocked(bool take) const {
  TaskFile file;
  try {
    syncUnlocked();
    if (held_ && take) {
      file = std::move(held_->file);
    } else if (held_) {
      file.version = held_->file.version;
      file.groups = held_->file.groups;
      file.tasks.reserve(held_->file.tasks.size() + 1);
      file.tasks = held_->file.tasks;
    }
    // Room for an added task; records that live on from change to change grow by a share, so
    // that not every addition moves them all.
    if (file.tasks.capacity() == file.tasks.size()) file.tasks.reserve(file.tasks.size() + file.tasks.size() / 8 + 1);
    return file;
  } catch (const json::DecodeError&) {
  } catch (const std::system_error&) {
  }
  held_.reset();
  moveAside();
  return {};
}

void TaskRepository::runTaskCycle(const TaskChange& change, bool knowsEnds) {
  const FileLock lock(lockURL_);
  const std::lock_guard guard(heldMutex_);
  TaskFile file = readOrRecoverUnlocked(knowsEnds);
  std::optional<UnchangedEnds> same;
  try {
    same = change(file.tasks);
  } catch (...) {
    // The records held went to the change, which may have left them half changed.
    if (knowsEnds) held_.reset();
    throw;
  }
  if (!same && held_ && held_->placesKnown) same = unchangedEnds(file.tasks, held_->file.tasks);
  file.version = 2;
  write(std::move(file), same, lock);
}

void TaskRepository::runGroupCycle(const GroupChange& change) {
  const FileLock lock(lockURL_);
  const std::lock_guard guard(heldMutex_);
  TaskFile file = readOrRecoverUnlocked(true);
  // A decoded file always has groups by now (its own or the ones rebuilt for it). Without them
  // (no file, an empty or a recovered one), or with an empty list stored, the registry shows the
  // default groups, and a group change starts from those rather than from nothing.
  std::vector<TaskGroup> groups = file.groups.value_or(std::vector<TaskGroup>{});
  if (groups.empty()) groups = TaskGroups::defaults();
  try {
    change(groups, file.tasks);
  } catch (...) {
    // The change saw the tasks only to read them: they are the records held still.
    if (held_) held_->file = std::move(file);
    throw;
  }
  file.version = 2;
  file.groups = groups;
  const UnchangedEnds same{.head = file.tasks.size(), .tail = 0};
  write(std::move(file), same, lock);
  TaskGroups::setCurrent(std::move(groups));
}

}  // namespace murvel
