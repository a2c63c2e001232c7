// One of the two views of the shared tasks: those given to the owner ("Мне") or those the owner
// gave away ("От меня"), in the server's order, what waits for the owner first. Deleted tasks
// are left out.
#pragma once

#include "desktop/shared/SharedWorker.h"

#include <QAbstractListModel>

#include <vector>

namespace murvel::desktop {

class SharedTaskModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    TitleRole,         ///< the task's title
    StatusTitleRole,   ///< "новая — примите", "в работе", …
    StatusRole,        ///< as the service names it
    CounterpartRole,   ///< the other person's display name
    NeedsMeRole,       ///< the owner has to act
    AttachmentsRole,   ///< how many files
  };

  /// The view of tasks given to the owner when `incoming`, else of those given away.
  explicit SharedTaskModel(bool incoming, QObject* parent = nullptr);

  /// Shows the tasks of `sync` (nothing when it is empty).
  void show(const SyncPtr& sync);
  /// The task of `row`; nullptr outside the list.
  const RemoteTask* task(int row) const;
  /// The row of the task with this id; -1 when it is not shown.
  int rowOf(const QString& id) const;
  /// How many of the shown tasks wait for the owner.
  int waiting() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  /// DisplayRole is the task's summary line, as the shared tools write it.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  bool incoming_;
  SyncPtr sync_;  // keeps rows_ alive
  std::vector<const RemoteTask*> rows_;
};

}  // namespace murvel::desktop
