// murvel_test_helper: plays "the other program" in cross-process tests.
//   murvel_test_helper hold-lock DIR SECONDS [TITLE]
//       takes the task file lock, says "locked", holds it for SECONDS; with TITLE it then appends
//       a task with that title the way the companion application does, before letting go
//   murvel_test_helper add-many DIR N PREFIX
//       adds the tasks PREFIX0 … PREFIX<N-1> to the work group, one task cycle each, and says
//       "added PREFIX<i>" after each cycle has finished
//   murvel_test_helper companion-add DIR FIRST COUNT PREFIX [PAUSE_MS]
//       adds PREFIX<FIRST> … PREFIX<FIRST+COUNT-1> as the companion application does, without the
//       repository: lock by hand, read, append, write atomically, let go; says "added PREFIX<i>"
//       after each, then rests PAUSE_MS milliseconds
//   murvel_test_helper add DIR TITLE [MAX_FILE_BYTES]
//       adds one task; with MAX_FILE_BYTES no file may grow beyond that many bytes, so that a
//       write fails part-way (exit status 1, the error on stderr)
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "core/store/Files.h"
#include "core/store/TaskRepository.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>

namespace {

using murvel::TaskRepository;

// Locked by hand, as another program would, rather than through the repository's own class.
murvel::UniqueFd lockByHand(const std::filesystem::path& dir) {
  murvel::UniqueFd lock(::open((dir / ".tasks.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock || ::flock(lock.get(), LOCK_EX) != 0) throw std::runtime_error("cannot lock " + dir.string());
  return lock;
}

// Appends a task the way the companion application does; the caller holds the lock.
void appendLikeTheCompanion(const std::filesystem::path& dir, const std::string& title) {
  const std::optional<std::string> bytes = murvel::readFileIfExists(dir / "tasks.json");
  murvel::TaskFile file = bytes && !bytes->empty() ? murvel::decodeTaskFile(*bytes) : murvel::TaskFile{};
  std::unordered_set<std::string> ids;
  for (const murvel::TaskItem& task : file.tasks) ids.insert(task.id);
  const murvel::Instant now = murvel::currentInstant();
  file.tasks.push_back({.id = TaskRepository::makeID(ids),
                        .title = title,
                        .notes = "",
                        .list = murvel::TaskList::work,
                        .createdAt = now,
                        .updatedAt = now});
  if (!file.groups) file.groups = murvel::TaskGroups::defaults();
  murvel::writeFileAtomically(dir / "tasks.json", murvel::encodeTaskFile(file));
}

int holdLock(const std::filesystem::path& dir, double seconds, const char* title) {
  const murvel::UniqueFd lock = lockByHand(dir);
  std::puts("locked");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  if (title != nullptr) appendLikeTheCompanion(dir, title);
  return 0;
}

int companionAdd(const std::filesystem::path& dir, long first, long count, const std::string& prefix, long pauseMs) {
  for (long i = first; i < first + count; ++i) {
    const std::string title = prefix + std::to_string(i);
    {
      const murvel::UniqueFd lock = lockByHand(dir);
      appendLikeTheCompanion(dir, title);
    }
    std::printf("added %s\n", title.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return 0;
}

int addMany(const std::filesystem::path& dir, int count, const std::string& prefix) {
  TaskRepository repo(dir);
  for (int i = 0; i < count; ++i) {
    const std::string title = prefix + std::to_string(i);
    repo.add(title, "", murvel::TaskList::work, std::nullopt, false);
    std::printf("added %s\n", title.c_str());
    std::fflush(stdout);
  }
  return 0;
}

int addOne(const std::filesystem::path& dir, const std::string& title, const char* maxFileBytes) {
  if (maxFileBytes != nullptr) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
    const auto limit = static_cast<rlim_t>(std::strtoull(maxFileBytes, nullptr, 10));
    const rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 2;
  }
  TaskRepository(dir).add(title, "", murvel::TaskList::work, std::nullopt, false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "hold-lock" && (argc == 4 || argc == 5)) {
      return holdLock(argv[2], std::atof(argv[3]), argc == 5 ? argv[4] : nullptr);
    }
    if (command == "add-many" && argc == 5) return addMany(argv[2], std::atoi(argv[3]), argv[4]);
    if (command == "companion-add" && (argc == 6 || argc == 7)) {
      return companionAdd(argv[2], std::atol(argv[3]), std::atol(argv[4]), argv[5], argc == 7 ? std::atol(argv[6]) : 0);
    }
    if (command == "add" && (argc == 4 || argc == 5)) return addOne(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: murvel_test_helper hold-lock DIR SECONDS [TITLE]\n"
               "       murvel_test_helper add-many DIR N PREFIX\n"
               "       murvel_test_helper companion-add DIR FIRST COUNT PREFIX [PAUSE_MS]\n"
               "       murvel_test_helper add DIR TITLE [MAX_FILE_BYTES]\n");
  return 64;
}
