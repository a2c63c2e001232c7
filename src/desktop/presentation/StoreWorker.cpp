// The worker thread's side of the store: operations under the repository's lock, then a snapshot.
#include "desktop/presentation/StoreWorker.h"

#include "core/model/TaskGroups.h"

#include <sys/stat.h>

#include <exception>

namespace murvel::desktop {

StoreWorker::StoreWorker(std::filesystem::path directory, Clock clock)
    : repo_(std::move(directory), std::move(clock), TaskRepository::AfterLoad::handOver) {}

LocalTools& StoreWorker::tools() {
  if (!tools_) {
    tools_.emplace(repo_);
    renderer_ = std::make_shared<TaskRenderer>();
  }
  return *tools_;
}

std::optional<StoreWorker::FileStamp> StoreWorker::stampOfFile() const {
  struct stat status {};
  if (::stat(repo_.fileURL().c_str(), &status) != 0) return std::nullopt;
  return FileStamp{static_cast<long long>(status.st_ino), static_cast<long long>(status.st_size),
                   static_cast<long long>(status.st_mtim.tv_sec), static_cast<long long>(status.st_mtim.tv_nsec)};
}

SnapshotPtr StoreWorker::read() {
  // Taken before the read: a change made while reading makes the next reload read again.
  lastRead_ = stampOfFile();
  const std::vector<TaskGroup> groups = repo_.loadGroups();
  std::vector<TaskItem> tasks = repo_.load();
  const Instant now = tools().now();  // makes the renderer at the first read
  return std::make_shared<const Snapshot>(makeSnapshot(std::move(tasks), groups, renderer_, now));
}

void StoreWorker::run(quint64 request, const Operation& operation) {
  StoreResult result;
  try {
    OperationOutcome outcome = operation(tools());
    result.message = QString::fromStdString(outcome.message);
    result.removed = std::move(outcome.removed);
  } catch (const std::exception& error) {
    result.ok = false;
    result.message = QString::fromUtf8(error.what());
  }
  try {
    result.snapshot = read();
  } catch (const std::exception& error) {
    if (result.ok) result.message = QString::fromUtf8(error.what());
    result.ok = false;
  }
  // What the read freed goes back once the window has taken the result in (TaskStore::trimSoon):
  // trimming here would hold the allocator while the window shows it.
  emit finished(request, std::move(result));
}

void StoreWorker::reload(bool always) {
  reloadQueued = false;
  if (!always && lastRead_ && stampOfFile() == lastRead_) {
    emit finished(0, StoreResult{});
    return;
  }
  run(0, [](LocalTools&) { return OperationOutcome{}; });
}

}  // namespace murvel::desktop
