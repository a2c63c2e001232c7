// The friends page: the owner's own ID to copy, every contact, and what can be done with one:
// accept a request, remove, rename the folder their tasks land in, allow or forbid their tasks,
// add a friend by ID.
#pragma once

#include "desktop/shared/FriendListModel.h"
#include "desktop/shared/SharedSession.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QWidget>

namespace murvel::desktop {

class FriendsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit FriendsPanel(SharedSession& session, QWidget* parent = nullptr);

  FriendListModel& model() { return model_; }
  QListView* view() { return view_; }

 private:
  const RemoteContact* current() const;
  void updateButtons();

  SharedSession& session_;
  FriendListModel model_;
  QLabel* myId_;
  QListView* view_;
  QPushButton* accept_;
  QPushButton* remove_;
  QPushButton* folder_;
  QPushButton* allow_;
};

}  // namespace murvel::desktop
