// The shared tasks of one direction.
#include "desktop/shared/SharedTaskModel.h"

#include "tools/shared/SharedLines.h"

#include <algorithm>

namespace murvel::desktop {

SharedTaskModel::SharedTaskModel(bool incoming, QObject* parent) : QAbstractListModel(parent), incoming_(incoming) {}

// rows_ points into the tasks of sync_, which this model shares, so the pointers last until the
// next show(). Both are replaced within one model reset, and an empty sync leaves the list empty.
void SharedTaskModel::show(const SyncPtr& sync) {
  beginResetModel();
  sync_ = sync;
  rows_.clear();
  if (sync_) {
    for (const RemoteTask& task : sync_->tasks) {
      if (!task.deleted && task.isIncoming() == incoming_) rows_.push_back(&task);
    }
    // Tasks that wait for the owner move to the top, and the server's order holds within each
    // group: with B and D waiting, A B C D becomes B D A C.
    std::stable_partition(rows_.begin(), rows_.end(), [](const RemoteTask* t) { return t->needsMe(); });
  }
  endResetModel();
}

const RemoteTask* SharedTaskModel::task(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

// Gives -1 for an id that is not shown, which includes deleted tasks and those of the other
// direction.
int SharedTaskModel::rowOf(const QString& id) const {
  const std::string key = id.toStdString();
  const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const RemoteTask* t) { return t->id == key; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

// As waiting tasks come first, the result is also the row where the others begin.
int SharedTaskModel::waiting() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const RemoteTask* t) { return t->needsMe(); }));
}

int SharedTaskModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SharedTaskModel::data(const QModelIndex& index, int role) const {
  // Rows outside the list, including the -1 of an invalid index, give nullptr and so an empty
  // value.
  const RemoteTask* t = task(index.row());
  if (!t || index.parent().isValid()) return {};
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(sharedLine(*t));
    case IdRole: return QString::fromStdString(t->id);
    case TitleRole: return QString::fromStdString(t->title);
    case StatusTitleRole: return QString::fromStdString(t->statusTitle());
    case StatusRole: return QString::fromStdString(t->status);
    // A task without a counterpart shows "?", as in the notices.
    case CounterpartRole: return t->counterpart ? QString::fromStdString(t->counterpart->display_name) : QString("?");
    case NeedsMeRole: return t->needsMe();
    case AttachmentsRole: return static_cast<int>(t->attachments.size());
    default: return {};
  }
}

// Replaces Qt's default names instead of adding to them, so a QML delegate reaches the display
// text as "line", not "display". A new role needs an entry here as well as a case in data().
QHash<int, QByteArray> SharedTaskModel::roleNames() const {
  return {{Qt::DisplayRole, "line"},         {IdRole, "id"},
          {TitleRole, "title"},             {StatusTitleRole, "statusTitle"},
          {StatusRole, "status"},           {CounterpartRole, "counterpart"},
          {NeedsMeRole, "needsMe"},         {AttachmentsRole, "attachments"}};
}

}  // namespace murvel::desktop
