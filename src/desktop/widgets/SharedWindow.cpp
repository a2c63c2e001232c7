// The shared side's window and its menu in the main window.
#include "desktop/widgets/SharedWindow.h"

#include "desktop/widgets/FriendsPanel.h"
#include "desktop/widgets/SharedTaskView.h"
#include "desktop/widgets/SignInDialog.h"
#include "desktop/widgets/Theme.h"
#include "tools/shared/SharedLines.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace murvel::desktop {

namespace {

// The count appears only when something waits: 3 gives "Мне (3)", 0 gives the plain name.
QString tabTitle(const QString& name, int waiting) {
  return waiting > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(waiting) : name;
}

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
SharedWindow::SharedWindow(SharedSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      account_(new QLabel(this)),
      signInOut_(new QPushButton(this)),
      tabs_(new QTabWidget(this)),
      friends_(new FriendsPanel(session, this)),
      status_(new QLabel(this)),
      connection_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Murvel — общие задачи"));
  setWindowIcon(appIcon());
  resize(900, 600);
  account_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setWordWrap(true);

  // The numbers 0 and 1 tie each tab to its entries in `views_` and `details_`. showSync() uses
  // the same numbers for the models and tab titles, so the order of the tabs must not change
  // alone.
  tabs_->addTab(taskPage(0, inbox_), QStringLiteral("Мне"));
  tabs_->addTab(taskPage(1, outbox_), QStringLiteral("От меня"));
  tabs_->addTab(friends_, QStringLiteral("Друзья"));

  auto* top = new QHBoxLayout;
  top->addWidget(account_, 1);
  top->addWidget(signInOut_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(connection_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(tabs_, 1);
  layout->addLayout(bottom);

  connect(signInOut_, &QPushButton::clicked, this, [this] {
    // One button does both jobs, decided by the account at the moment of the click.
    if (session_.account()) {
      session_.signOut();
    } else {
      askSignIn();
    }
  });
  connect(&session_, &SharedSession::accountChanged, this, &SharedWindow::showAccount);
  connect(&session_, &SharedSession::synced, this, &SharedWindow::showSync);
  connect(&session_, &SharedSession::message, this, [this](const QString& text, bool error) {
    QPalette p = status_->palette();
    // An ordinary message takes the window's own text colour again, so the alarm colour does not
    // stay after an error.
    p.setColor(QPalette::WindowText, error ? alarmColour(palette()) : palette().color(QPalette::WindowText));
    status_->setPalette(p);
    status_->setText(text);
  });
  connect(&session_, &SharedSession::connectionChanged, this, &SharedWindow::showConnection);
  // The signals report only later changes, so the present state is read once here. This must
  // follow the making of both pages, because showSync() uses their views and panes.
  showAccount();
  if (session_.account()) showConnection(session_.isConnected(), {});
  showSync(session_.sync());
}

QWidget* SharedWindow::taskPage(int which, SharedTaskModel& model) {
  auto* splitter = new QSplitter(this);
  views_[which] = new QListView(splitter);
  // The model is set before selectionModel() is used below, since setModel() gives the view a new
  // selection model and a connection to the earlier one would be lost.
  views_[which]->setModel(&model);
  views_[which]->setWordWrap(true);
  views_[which]->setAlternatingRowColors(true);
  views_[which]->setSpacing(2);
  details_[which] = new SharedTaskView(session_, splitter);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  // When no row is current the index is invalid and its row is -1, so model.task() must cope with
  // that, as it must in showSync().
  connect(views_[which]->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this, which, &model](const QModelIndex& index) { details_[which]->showTask(model.task(index.row())); });
  return splitter;
}

void SharedWindow::showSync(const SyncPtr& sync) {
  for (int which = 0; which < 2; ++which) {
    SharedTaskModel& model = which == 0 ? inbox_ : outbox_;
    // The id is remembered before the model changes, because the same task may sit in another row
    // afterwards. A task that is gone has no row, and nothing is selected again for it.
    const QString current = details_[which]->taskId();
    model.show(sync);
    const int row = current.isEmpty() ? -1 : model.rowOf(current);
    if (row >= 0) views_[which]->setCurrentIndex(model.index(row));
    // Called directly as well, because setting an unchanged current index emits no signal although
    // the task's contents may be new.
    details_[which]->showTask(model.task(row));
  }
  tabs_->setTabText(0, tabTitle(QStringLiteral("Мне"), inbox_.waiting()));
  tabs_->setTabText(1, tabTitle(QStringLiteral("От меня"), outbox_.waiting()));
  // Sent last, when both lists, both panes and the tab titles hold the new state.
  emit shown(sync);
}

void SharedWindow::showConnection(bool connected, const QString& why) {
  connection_->setText(connected ? QStringLiteral("● на связи") : QStringLiteral("○ нет связи"));
  // The reason is visible only as a tooltip; an empty one removes the earlier tip.
  connection_->setToolTip(why);
}

void SharedWindow::showAccount() {
  const std::optional<Account>& account = session_.account();
  account_->setText(account ? QString::fromStdString(describeUser(account->user) + ", сервер " + account->server)
                            : QStringLiteral("Вы не вошли."));
  signInOut_->setText(account ? QStringLiteral("Выйти") : QStringLiteral("Войти…"));
  // Signed out, the label is blank rather than "нет связи"; signing in leaves it for the next
  // connection report.
  if (!account) connection_->clear();
}

// open() returns at once instead of blocking like exec(), so the dialog lives on the heap and
// deletes itself when closed.
void SharedWindow::askSignIn() {
  auto* dialog = new SignInDialog(session_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void SharedWindow::present() {
  // show() alone would not bring forward a window that is already visible behind others.
  show();
  raise();
  activateWindow();
  if (!session_.account()) askSignIn();
}

void addSharedMenu(QMainWindow& window, SharedWindow& shared, SharedSession& session) {
  QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Друзья"));
  QAction* open = menu->addAction(QStringLiteral("Общие задачи"), &shared, &SharedWindow::present);
  open->setObjectName(QStringLiteral("sharedTasks"));
  open->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
  QAction* signIn = menu->addAction(QStringLiteral("Регистрация/Вход…"), &shared, [&shared] {
    // Not present(): with nobody signed in it opens the dialog itself, and the call below would
    // open a second one.
    shared.show();
    shared.askSignIn();
  });
  QAction* signOut = menu->addAction(QStringLiteral("Выйти"), &session, &SharedSession::signOut);
  const auto update = [signIn, signOut, &session] {
    signIn->setEnabled(!session.account());
    signOut->setEnabled(session.account().has_value());
  };
  // The menu is the context because it owns both actions the lambda points to; once it is
  // destroyed, the lambda is no longer called.
  QObject::connect(&session, &SharedSession::accountChanged, menu, update);
  // Sets the starting state, which no signal announces.
  update();
}

}  // namespace murvel::desktop
