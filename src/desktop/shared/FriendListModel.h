// The owner's contacts, in the server's order, each as the "friends" tool writes it.
#pragma once

#include "desktop/shared/SharedWorker.h"

#include <QAbstractListModel>

namespace murvel::desktop {

class FriendListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    ContactIdRole = Qt::UserRole + 1,
    IncomingRequestRole,  ///< someone asks the owner for friendship
    ActiveRole,           ///< the friendship is confirmed
    FolderRole,
    TheyCanAssignRole,    ///< the friend may give the owner tasks
  };

  explicit FriendListModel(QObject* parent = nullptr);

  void show(const SyncPtr& sync);
  /// The contact of `row`; nullptr outside the list.
  const RemoteContact* contact(int row) const;
  /// "K7MQ-2XPA", the owner's own ID to give to friends; empty before the first synchronisation.
  QString myId() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  /// DisplayRole is the contact's line without its bullet.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  SyncPtr sync_;
};

}  // namespace murvel::desktop
