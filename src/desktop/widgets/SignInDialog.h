// Signing in to the service, or registering by invitation: the server, the login and the
// password (and for a new account the invitation code and the name friends see). The dialog
// stays open with the service's own words when it refuses, and closes once signed in.
#pragma once

#include "desktop/shared/SharedSession.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace murvel::desktop {

class SignInDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SignInDialog(SharedSession& session, QWidget* parent = nullptr);

  // For tests and the screenshot run.
  QLineEdit* serverEdit() { return server_; }
  QLineEdit* loginEdit() { return login_; }
  QLineEdit* passwordEdit() { return password_; }
  QLineEdit* inviteEdit() { return invite_; }
  QLineEdit* nameEdit() { return name_; }
  QLabel* errorLabel() { return error_; }
  /// Switches between signing in (false) and registering (true).
  void setRegistering(bool registering);

 private:
  void submit();

  SharedSession& session_;
  QTabBar* mode_;
  QLineEdit* server_;
  QLineEdit* login_;
  QLineEdit* password_;
  QLineEdit* invite_;
  QLineEdit* name_;
  QLabel* inviteLabel_;
  QLabel* nameLabel_;
  QLabel* error_;
  QPushButton* submit_;
  bool waiting_ = false;
};

}  // namespace murvel::desktop
