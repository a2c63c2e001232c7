// The window's handle on the task file: every request goes to the StoreWorker's thread through a
// queued call, and its result comes back as signals on the UI thread.
//
// The UI thread never reads or writes the file and never waits for the lock. A request that has
// not come back within a second (another program holds the lock) turns the store "busy", which
// the window shows quietly; the request still completes once the lock is free.
#pragma once

#include "desktop/presentation/StoreWorker.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murvel::desktop {

/// The task fields the edit form changes; an empty field stays as it is.
struct TaskEdit {
  std::optional<QString> title, notes, deadline, groupId;
};

class TaskStore : public QObject {
  Q_OBJECT

 public:
  /// Starts the worker thread on the repository of `directory` and reads the file once.
  explicit TaskStore(std::filesystem::path directory, Clock clock = currentInstant, QObject* parent = nullptr);
  /// Waits for the worker. A change asked for is waited for however long another program keeps
  /// the lock (it would be lost otherwise); when only reads are left, the worker is left to end
  /// by itself after kQuitWait, so that quitting does not hang on a read.
  ~TaskStore() override;
  TaskStore(const TaskStore&) = delete;
  TaskStore& operator=(const TaskStore&) = delete;

  /// How long the store's end waits for the worker.
  static constexpr std::chrono::milliseconds kQuitWait{2000};

  const std::filesystem::path& directory() const { return directory_; }
  /// The last snapshot the worker sent; empty before the first read.
  const SnapshotPtr& snapshot() const { return snapshot_; }
  bool isBusy() const { return busy_; }
  /// Requests sent and not yet answered.
  int pending() const { return pending_; }
  /// Whether a removal can be undone.
  bool canUndo() const { return !removed_.empty(); }

  /// Reads the file again if it changed (another program wrote it); a burst of calls reads once.
  void reload() { requestReload(false); }
  /// Reads the file even if it did not change (the labels' urgency moved on with time).
  void relabel() { requestReload(true); }
  /// Gives the memory freed while a snapshot was taken in (the last one's rows, the takers' own
  /// work) back to the system a moment later, once the takers are done. Called after every
  /// snapshot, and by a taker that comes late.
  void trimSoon() { trimTimer_.start(); }

  // Changes, each as the task and group tools make them (same rules, same texts). `deadline` is
  // a phrase the deadline parser reads; empty means none.
  void addTask(const QString& title, const QString& deadline, const QString& groupId);
  void setDone(const QString& id, bool done);
  void editTask(const QString& id, const TaskEdit& edit);
  void moveTask(const QString& id, const QString& groupId);
  void removeTask(const QString& id);
  /// Puts the last removed task back where it was, with its id (nothing when its id is taken again).
  void undoRemove();
  void addGroup(const QString& title);
  void renameGroup(const QString& groupId, const QString& title);
  void deleteGroup(const QString& groupId);
  /// Writes every task, as "export_tasks" gives them, to `path`: JSON with `json`, else Markdown.
  void exportTo(const QString& path, bool json);

 signals:
  /// The file as it is now (after any change, ours or another program's).
  void snapshotChanged(const murvel::desktop::SnapshotPtr& snapshot);
  /// A request's words: the tool's report, or its refusal with `error`.
  void message(const QString& text, bool error);
  void busyChanged(bool busy);
  void undoAvailable(bool available);
  /// Every request answered.
  void idle();

 private:
  void requestReload(bool always);
  void send(const StoreWorker::Operation& operation);
  void received(quint64 request, const StoreResult& result);

  std::filesystem::path directory_;
  QThread* thread_;      // deleted with the store, or by itself once it ends after the store
  StoreWorker* worker_;  // lives on thread_, deleted when it finishes
  QTimer busyTimer_;
  QTimer relabelTimer_;  // reads again when the labels of the shown tasks change with time
  QTimer trimTimer_;
  SnapshotPtr snapshot_;
  std::vector<RemovedTask> removed_;
  quint64 nextRequest_ = 1;
  int pending_ = 0;
  int changesPending_ = 0;  // requests other than reads, sent and not yet answered
  bool busy_ = false;
};

}  // namespace murvel::desktop
