// The owner's contacts.
#include "desktop/shared/FriendListModel.h"

#include "tools/shared/SharedLines.h"

namespace murvel::desktop {

FriendListModel::FriendListModel(QObject* parent) : QAbstractListModel(parent) {}

// Holding the shared pointer keeps the contacts alive, so a pointer from contact() stays good
// until the next show() replaces the snapshot. The reset makes views drop their old indexes.
void FriendListModel::show(const SyncPtr& sync) {
  beginResetModel();
  sync_ = sync;
  endResetModel();
}

const RemoteContact* FriendListModel::contact(int row) const {
  if (!sync_ || row < 0 || row >= static_cast<int>(sync_->contacts.size())) return nullptr;
  return &sync_->contacts[static_cast<std::size_t>(row)];
}

QString FriendListModel::myId() const {
  return sync_ && sync_->me ? QString::fromStdString(sync_->me->friend_id) : QString();
}

int FriendListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !sync_ ? 0 : static_cast<int>(sync_->contacts.size());
}

QVariant FriendListModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, for which contact() gives nullptr, so it ends in the empty value
  // below.
  const RemoteContact* c = contact(index.row());
  if (!c || index.parent().isValid()) return {};
  switch (role) {
    // QString counts UTF-16 units, so the bullet and the space are two here, though they take four
    // bytes in the UTF-8 line.
    case Qt::DisplayRole: return QString::fromStdString(contactLine(*c)).mid(2);  // without "• "
    case ContactIdRole: return static_cast<qint64>(c->id);
    case IncomingRequestRole: return c->incoming_request;
    case ActiveRole: return c->isActive();
    case FolderRole: return QString::fromStdString(c->folder);
    case TheyCanAssignRole: return c->they_can_assign;
    default: return {};
  }
}

}  // namespace murvel::desktop
