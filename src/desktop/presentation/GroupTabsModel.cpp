// Tabs from a snapshot's groups.
#include "desktop/presentation/GroupTabsModel.h"

namespace murvel::desktop {

// A full reset makes views drop their current index and selection, so a caller that wants to stay
// on the same tab has to find it again with rowOf().
void GroupTabsModel::show(const SnapshotPtr& snapshot) {
  beginResetModel();
  snapshot_ = snapshot;
  endResetModel();
}

int GroupTabsModel::rowOf(const QString& id) const {
  for (int row = 0; row < rowCount(); ++row)
    if (this->id(row) == id) return row;
  return -1;
}

QString GroupTabsModel::id(int row) const {
  // Covers the -1 that rowOf() gives for an unknown id. With no snapshot rowCount() is 0, so this
  // test also keeps a null snapshot_ from being dereferenced.
  if (row < 0 || row >= rowCount()) return {};
  return QString::fromStdString(snapshot_->groups[static_cast<std::size_t>(row)].group.id);
}

int GroupTabsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent has no children, because the tabs are a flat list.
  return parent.isValid() || !snapshot_ ? 0 : static_cast<int>(snapshot_->groups.size());
}

QVariant GroupTabsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const GroupView& view = snapshot_->groups[static_cast<std::size_t>(index.row())];
  const QString title = QString::fromStdString(view.group.title);
  const auto open = static_cast<qlonglong>(view.open.size());
  switch (role) {
    case Qt::DisplayRole:
      return QStringLiteral("%1 (%2)").arg(title).arg(open);
    case IdRole:
      return QString::fromStdString(view.group.id);
    case TitleRole:
      return title;
    case OpenCountRole:
      return open;
    default:
      return {};
  }
}

}  // namespace murvel::desktop
