// The worker thread's side of the store: operations under the repository's lock, then a snapshot.
#include "desktop/presentation/StoreWorker.h"

#include "core/model/TaskGroups.h"

#include <exception>

namespace murvel::desktop {

StoreWorker::StoreWorker(std::filesystem::path directory, Clock clock)
    : repo_(std::move(directory), std::move(clock)), tools_(repo_) {}

SnapshotPtr StoreWorker::read() {
  const std::vector<TaskGroup> groups = repo_.loadGroups();
  std::vector<TaskItem> tasks = repo_.load();
  return std::make_shared<const Snapshot>(makeSnapshot(std::move(tasks), groups, tools_.renderer, tools_.now()));
}

void StoreWorker::run(quint64 request, const Operation& operation) {
  StoreResult result;
  try {
    OperationOutcome outcome = operation(tools_);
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
  emit finished(request, std::move(result));
}

void StoreWorker::reload() {
  reloadQueued = false;
  run(0, [](LocalTools&) { return OperationOutcome{}; });
}

}  // namespace murvel::desktop
