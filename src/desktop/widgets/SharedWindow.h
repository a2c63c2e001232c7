// The shared side's window: who is signed in where (with sign-in and sign-out), the tasks given
// to the owner ("Мне") and given away ("От меня"), each beside the chosen task in full, and the
// friends. The service's messages and the event stream's state show at the bottom.
#pragma once

#include "desktop/shared/SharedSession.h"
#include "desktop/shared/SharedTaskModel.h"

#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>

namespace murvel::desktop {

class FriendsPanel;
class SharedTaskView;

class SharedWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SharedWindow(SharedSession& session, QWidget* parent = nullptr);

  /// Shows the window on top; the sign-in dialog first when nobody is signed in.
  void present();
  /// Opens the sign-in dialog (modal to this window).
  void askSignIn();

  // For tests and the screenshot run.
  QTabWidget* tabs() { return tabs_; }
  SharedTaskModel& inbox() { return inbox_; }
  SharedTaskModel& outbox() { return outbox_; }
  QListView* inboxView() { return views_[0]; }
  SharedTaskView* inboxTask() { return details_[0]; }
  QLabel* accountLabel() { return account_; }
  QLabel* statusLabel() { return status_; }
  QLabel* connectionLabel() { return connection_; }

 signals:
  /// A synchronisation is on screen (painted on the next frame).
  void shown(const murvel::desktop::SyncPtr& sync);

 private:
  QWidget* taskPage(int which, SharedTaskModel& model);
  void showSync(const SyncPtr& sync);
  void showAccount();
  void showConnection(bool connected, const QString& why);

  SharedSession& session_;
  SharedTaskModel inbox_{true};
  SharedTaskModel outbox_{false};
  QLabel* account_;
  QPushButton* signInOut_;
  QTabWidget* tabs_;
  QListView* views_[2]{};
  SharedTaskView* details_[2]{};
  FriendsPanel* friends_;
  QLabel* status_;
  QLabel* connection_;
};

/// Adds the "Друзья" menu to `window`: the shared tasks, sign-in or registration, sign-out.
void addSharedMenu(QMainWindow& window, SharedWindow& shared, SharedSession& session);

}  // namespace murvel::desktop
