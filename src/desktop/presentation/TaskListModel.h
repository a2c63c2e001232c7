// One group's tasks as a list model: the open tasks in the open order, then the finished ones
// folded at the end, exactly as "list_tasks" lists that group. Ticking a row completes or reopens
// its task through the store; rows drag as task ids.
#pragma once

#include "desktop/presentation/Snapshot.h"

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace murvel::desktop {

class TaskStore;

class TaskListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    NotesRole,
    DoneRole,
    DeadlineTextRole,  ///< "срок 18 дек., 15:00 — завтра", or an invalid QVariant
    DueStateRole,      ///< the DueState's raw value
    OverdueRole,
    LineRole,          ///< the task's "list_tasks" line
    FirstFinishedRole  ///< true on the first finished row (the fold)
  };

  /// The mime type of dragged rows: the task ids, one per line, as UTF-8.
  static constexpr const char* kMimeType = "application/x-murvel-task-ids";

  /// `store` receives the ticks; it may be null (the model is then read-only).
  explicit TaskListModel(TaskStore* store, QObject* parent = nullptr);

  /// Shows group `groupId` of `snapshot` (no rows when the group is not there).
  void show(const SnapshotPtr& snapshot, const QString& groupId);
  /// Keeps only tasks whose title or notes contain `text` (any case); empty shows all.
  void setFilter(const QString& text);
  const QString& groupId() const { return groupId_; }
  const QString& filter() const { return filter_; }

  /// The row of the task with this id; -1 when it is not shown.
  int rowOf(const QString& id) const;
  /// The task shown in `row`.
  const TaskRow& task(int row) const { return *rows_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

 private:
  void rebuild();

  TaskStore* store_;
  SnapshotPtr snapshot_;
  QString groupId_, filter_;
  std::vector<const TaskRow*> rows_;  // into snapshot_
  int firstFinished_ = -1;
};

}  // namespace murvel::desktop
