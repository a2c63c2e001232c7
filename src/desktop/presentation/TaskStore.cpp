// Requests to the worker thread, each the matching tool's handler or repository operation.
#include "desktop/presentation/TaskStore.h"

#include "core/store/Files.h"
#include "core/store/MurvelError.h"
#include "tools/local/LocalHandlers.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>

namespace murvel::desktop {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// A task reference that can only mean the task with this id.
// Appended piece by piece: GCC 12 takes `"[" + text` for an overlapping copy (-Wrestrict).
std::string idReference(const QString& id) {
  std::string reference(1, '[');
  reference.append(utf8(id)).push_back(']');
  return reference;
}

// A tool handler's text for `arguments`; its refusal is a ToolError or MurvelError.
template <typename Handler>
OperationOutcome viaTool(Handler handler, LocalTools& tools, const json::object& arguments) {
  return {handler(tools, arguments).text};
}

}  // namespace

TaskStore::TaskStore(std::filesystem::path directory, Clock clock, QObject* parent)
    : QObject(parent),
      directory_(directory),
      thread_(new QThread),
      worker_(new StoreWorker(std::move(directory), std::move(clock))) {
  qRegisterMetaType<SnapshotPtr>();
  qRegisterMetaType<StoreResult>();
  worker_->moveToThread(thread_);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(worker_, &StoreWorker::finished, this, &TaskStore::received, Qt::QueuedConnection);
  // Once the changes have settled: trimming holds the allocator a while, and the worker may be
  // reading the next burst of writes.
  trimTimer_.setSingleShot(true);
  trimTimer_.setInterval(std::chrono::milliseconds(500));
  connect(&trimTimer_, &QTimer::timeout, this, [] { ::malloc_trim(0); });
  busyTimer_.setSingleShot(true);
  busyTimer_.setInterval(std::chrono::seconds(1));
  connect(&busyTimer_, &QTimer::timeout, this, [this] {
    busy_ = true;
    emit busyChanged(true);
  });
  relabelTimer_.setSingleShot(true);
  relabelTimer_.setTimerType(Qt::VeryCoarseTimer);
  connect(&relabelTimer_, &QTimer::timeout, this, &TaskStore::relabel);
  thread_->setObjectName(QStringLiteral("murvel-store"));
  thread_->start();
  relabel();
}

TaskStore::~TaskStore() {
  thread_->quit();
  if (thread_->wait(QDeadlineTimer(kQuitWait))) {
    delete thread_;
    return;
  }
  if (changesPending_ > 0) {
    // A change the person asked for is not dropped: wait for the lock however long it takes.
    qWarning("murvel_desktop: другая программа держит .tasks.lock, изменения будут записаны, когда он освободится"
             " (изменений в очереди: %d)",
             changesPending_);
    thread_->wait();
    delete thread_;
    return;
  }
  // Only a read waits for the lock, and no call can stop that wait: leave it to end by itself.
  qWarning("murvel_desktop: другая программа держит .tasks.lock, выход без ожидания чтения");
  connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
  if (thread_->isFinished()) delete thread_;  // it ended before the connection was made
}

void TaskStore::requestReload(bool always) {
  if (!always && worker_->reloadQueued.exchange(true)) return;
  if (pending_++ == 0) busyTimer_.start();
  QMetaObject::invokeMethod(worker_, [worker = worker_, always] { worker->reload(always); }, Qt::QueuedConnection);
}

void TaskStore::send(const StoreWorker::Operation& operation) {
  if (pending_++ == 0) busyTimer_.start();
  ++changesPending_;
  const quint64 request = nextRequest_++;
  QMetaObject::invokeMethod(
      worker_, [worker = worker_, request, operation] { worker->run(request, operation); }, Qt::QueuedConnection);
}

void TaskStore::received(quint64 request, const StoreResult& result) {
  if (request != 0) --changesPending_;
  if (--pending_ == 0) {
    busyTimer_.stop();
    if (busy_) {
      busy_ = false;
      emit busyChanged(false);
    }
  } else {
    busyTimer_.start();  // the next request gets its own second
  }
  if (result.removed) {
    removed_.push_back(*result.removed);
    emit undoAvailable(true);
  }
  if (result.snapshot) {
    snapshot_ = result.snapshot;
    relabelTimer_.stop();
    if (snapshot_->nextChange) {
      // Measured on the clock the labels were made with; at least a second, at most a day.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*snapshot_->nextChange - snapshot_->now);
      relabelTimer_.start(std::clamp(wait, std::chrono::milliseconds(1000), std::chrono::milliseconds(86'400'000)));
    }
    emit snapshotChanged(snapshot_);
    trimSoon();
  }
  if (request != 0 || !result.ok) emit message(result.message, !result.ok);
  if (pending_ == 0) emit idle();
}

void TaskStore::addTask(const QString& title, const QString& deadline, const QString& groupId) {
  json::object arguments{{"title", utf8(title)}, {"list", utf8(groupId)}};
  if (!deadline.trimmed().isEmpty()) arguments["deadline"] = utf8(deadline);
  send([arguments](LocalTools& tools) { return viaTool(murvel::addTask, tools, arguments); });
}

void TaskStore::setDone(const QString& id, bool done) {
  const json::object arguments{{"task", idReference(id)}};
  send([arguments, done](LocalTools& tools) {
    return viaTool(done ? murvel::completeTask : murvel::reopenTask, tools, arguments);
  });
}

void TaskStore::editTask(const QString& id, const TaskEdit& edit) {
  json::object arguments{{"task", idReference(id)}};
  if (edit.title) arguments["title"] = utf8(*edit.title);
  if (edit.notes) arguments["notes"] = utf8(*edit.notes);
  if (edit.deadline) arguments["deadline"] = utf8(*edit.deadline);
  if (edit.groupId) arguments["list"] = utf8(*edit.groupId);
  send([arguments](LocalTools& tools) { return viaTool(murvel::updateTask, tools, arguments); });
}

void TaskStore::moveTask(const QString& id, const QString& groupId) {
  TaskEdit edit;
  edit.groupId = groupId;
  editTask(id, edit);
}

void TaskStore::removeTask(const QString& id) {
  const std::string reference = idReference(id);
  send([reference](LocalTools& tools) {
    RemovedTask removed = tools.repo.mutate([&](std::vector<TaskItem>& tasks) {
      const std::size_t index = TaskRepository::resolve(reference, tasks);
      RemovedTask taken{std::move(tasks[index]), index};
      tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(index));
      return taken;
    });
    return OperationOutcome{deletedText(removed.item), std::move(removed)};
  });
}

void TaskStore::undoRemove() {
  if (removed_.empty()) return;
  RemovedTask last = std::move(removed_.back());
  removed_.pop_back();
  emit undoAvailable(!removed_.empty());
  send([last](LocalTools& tools) {
    tools.repo.mutate([&](std::vector<TaskItem>& tasks) {
      if (std::any_of(tasks.begin(), tasks.end(), [&](const TaskItem& t) { return t.id == last.item.id; })) return;
      tasks.insert(tasks.begin() + static_cast<std::ptrdiff_t>(std::min(last.index, tasks.size())), last.item);
    });
    return OperationOutcome{tools.renderer.line(last.item, tools.now())};
  });
}

void TaskStore::addGroup(const QString& title) {
  const json::object arguments{{"title", utf8(title)}};
  send([arguments](LocalTools& tools) { return viaTool(murvel::addGroup, tools, arguments); });
}

void TaskStore::renameGroup(const QString& groupId, const QString& title) {
  const json::object arguments{{"group", utf8(groupId)}, {"title", utf8(title)}};
  send([arguments](LocalTools& tools) { return viaTool(murvel::renameGroup, tools, arguments); });
}

void TaskStore::deleteGroup(const QString& groupId) {
  const json::object arguments{{"group", utf8(groupId)}};
  send([arguments](LocalTools& tools) { return viaTool(murvel::deleteGroup, tools, arguments); });
}

void TaskStore::exportTo(const QString& path, bool json) {
  const std::filesystem::path target = path.toStdString();
  const json::object arguments{{"format", json ? "json" : "markdown"}};
  send([target, arguments](LocalTools& tools) {
    writeFileAtomically(target, murvel::exportTasks(tools, arguments).text);
    return OperationOutcome{target.string()};
  });
}

}  // namespace murvel::desktop
