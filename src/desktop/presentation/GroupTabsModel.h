// The groups as tabs: each group's title and how many open tasks it has, in display order.
#pragma once

#include "desktop/presentation/Snapshot.h"

#include <QAbstractListModel>

namespace murvel::desktop {

class GroupTabsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { IdRole = Qt::UserRole + 1, TitleRole, OpenCountRole };

  using QAbstractListModel::QAbstractListModel;

  /// Shows the groups of `snapshot`.
  void show(const SnapshotPtr& snapshot);
  /// The row of the group with this id; -1 when there is none.
  int rowOf(const QString& id) const;
  /// The group id of `row`.
  QString id(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  /// DisplayRole: "Работа (3)", the title and the open count.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  SnapshotPtr snapshot_;
};

}  // namespace murvel::desktop
