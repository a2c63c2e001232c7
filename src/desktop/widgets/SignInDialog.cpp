// The sign-in and registration form.
#include "desktop/widgets/SignInDialog.h"

#include "desktop/widgets/Theme.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace murvel::desktop {

// The line edits and labels are created as children of the dialog before the layouts place them,
// so Qt deletes them with it. The session is held by reference and must outlive the dialog.
SignInDialog::SignInDialog(SharedSession& session, QWidget* parent)
    : QDialog(parent),
      session_(session),
      mode_(new QTabBar(this)),
      server_(new QLineEdit(this)),
      login_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      invite_(new QLineEdit(this)),
      name_(new QLineEdit(this)),
      inviteLabel_(new QLabel(QStringLiteral("Код приглашения:"), this)),
      nameLabel_(new QLabel(QStringLiteral("Имя (его увидят друзья):"), this)),
      error_(new QLabel(this)),
      submit_(new QPushButton(this)) {
  setWindowTitle(QStringLiteral("Вход в Murvel"));
  mode_->addTab(QStringLiteral("Вход"));
  mode_->addTab(QStringLiteral("Регистрация"));
  mode_->setExpanding(false);
  server_->setText(QString::fromStdString(Account::defaultServer()));
  password_->setEchoMode(QLineEdit::Password);
  error_->setWordWrap(true);
  QPalette alarm = error_->palette();
  alarm.setColor(QPalette::WindowText, alarmColour(palette()));
  error_->setPalette(alarm);
  error_->hide();

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Сервер:"), server_);
  form->addRow(inviteLabel_, invite_);
  form->addRow(QStringLiteral("Логин:"), login_);
  form->addRow(nameLabel_, name_);
  form->addRow(QStringLiteral("Пароль:"), password_);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(submit_, QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &SignInDialog::submit);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mode_);
  layout->addLayout(form);
  layout->addWidget(error_);
  layout->addWidget(buttons);
  setMinimumWidth(420);

  // Tab 0 signs in and tab 1 registers; setRegistering() and submit() rely on the same order.
  connect(mode_, &QTabBar::currentChanged, this, [this](int index) { setRegistering(index == 1); });
  // The session's messages reach this dialog whether or not it asked for anything, so only an
  // error that arrives while a submission is pending counts as its refusal. The button comes back
  // for another try and the typed fields keep their text.
  connect(&session_, &SharedSession::message, this, [this](const QString& text, bool error) {
    if (!waiting_ || !error) return;
    waiting_ = false;
    submit_->setEnabled(true);
    error_->setText(text);
    error_->show();
  });
  // accountChanged can also fire with no account present, hence the second test: only a present
  // account during a pending submission closes the dialog. The password is cleared first, so a
  // dialog object that is kept does not hold it.
  connect(&session_, &SharedSession::accountChanged, this, [this] {
    if (!waiting_ || !session_.account()) return;
    waiting_ = false;
    submit_->setEnabled(true);
    password_->clear();
    accept();
  });
  // Tab 0 is already current, so currentChanged will not fire; this direct call hides the
  // registration fields and gives the button its text.
  setRegistering(false);
}

// Works from code and from a tab click alike. Called from code, setCurrentIndex() may emit
// currentChanged and re-enter here once with the same value; the index then no longer changes, so
// the recursion ends.
void SignInDialog::setRegistering(bool registering) {
  mode_->setCurrentIndex(registering ? 1 : 0);
  for (QWidget* w : {static_cast<QWidget*>(invite_), static_cast<QWidget*>(name_),
                     static_cast<QWidget*>(inviteLabel_), static_cast<QWidget*>(nameLabel_)})
    w->setVisible(registering);
  submit_->setText(registering ? QStringLiteral("Зарегистрироваться") : QStringLiteral("Войти"));
  error_->hide();
}

// waiting_ is set before the session is called, so that an answer emitted during the call itself
// is still recognised. The password goes unchanged, unlike the trimmed login, because spaces may
// belong to it.
void SignInDialog::submit() {
  waiting_ = true;
  submit_->setEnabled(false);
  error_->hide();
  if (mode_->currentIndex() == 1) {
    session_.registerAccount(server_->text(), invite_->text().trimmed(), login_->text().trimmed(),
                             name_->text().trimmed(), password_->text());
  } else {
    session_.signIn(server_->text(), login_->text().trimmed(), password_->text());
  }
}

}  // namespace murvel::desktop
