// The repository's own thread: every read and change of the task file runs here, never on the UI
// thread, and each one ends with a fresh snapshot of the file.
#pragma once

#include "core/store/TaskRepository.h"
#include "desktop/presentation/Snapshot.h"
#include "tools/local/LocalTools.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace murvel::desktop {

/// A task removed by the window, with its place in the file, so that it can be put back.
struct RemovedTask {
  TaskItem item;
  std::size_t index = 0;
};

/// What one request gave: the text to show (a tool's own words, or its refusal), the file as it
/// is afterwards and, for a removal, what was removed.
struct StoreResult {
  bool ok = true;
  QString message;
  SnapshotPtr snapshot;  ///< empty when the file could not be read
  std::optional<RemovedTask> removed;
};

/// What an operation gives back to the worker: its message and what it removed.
struct OperationOutcome {
  std::string message;
  std::optional<RemovedTask> removed{};
};

class StoreWorker : public QObject {
  Q_OBJECT

 public:
  using Operation = std::function<OperationOutcome(LocalTools&)>;

  /// Opens the repository of `directory`; `clock` stamps the tasks and dates the labels.
  StoreWorker(std::filesystem::path directory, Clock clock);

  /// Runs `operation`, then reads the file; emits finished(request, ...). Any exception becomes a
  /// refusal whose message is its text. Call on the worker thread.
  void run(quint64 request, const Operation& operation);
  /// Reads the file again and emits finished(0, ...). Unless `always`, a file that is still the
  /// one last read (same inode, size and modification time) is not read again: the result then
  /// holds no snapshot. Writers make temporary files beside the task file, and each stirs the
  /// folder watcher.
  void reload(bool always);

  /// Set by the UI thread when it queues reload(); cleared when that reload starts, so that a
  /// burst of folder events costs one read.
  std::atomic<bool> reloadQueued{false};

 signals:
  void finished(quint64 request, murvel::desktop::StoreResult result);

 private:
  SnapshotPtr read();

  /// The task file's identity: inode, size and modification time in nanoseconds.
  using FileStamp = std::array<long long, 4>;
  std::optional<FileStamp> stampOfFile() const;

  /// The tools, made on the worker thread at first use: their date formatters take ICU's locale
  /// and zone data, which the UI thread need not wait for at start.
  LocalTools& tools();

  TaskRepository repo_;
  std::optional<FileStamp> lastRead_;
  std::optional<LocalTools> tools_;
  std::shared_ptr<const TaskRenderer> renderer_;  // the snapshots' labels, made with the tools
};

}  // namespace murvel::desktop

Q_DECLARE_METATYPE(murvel::desktop::StoreResult)
