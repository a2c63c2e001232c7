// The friends page.
#include "desktop/widgets/FriendsPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QVBoxLayout>

namespace murvel::desktop {

// Lays out the page, then wires it: the buttons send requests to the session, and the page changes
// when the session reports a synchronisation. No button alters the model itself.
FriendsPanel::FriendsPanel(SharedSession& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      myId_(new QLabel(this)),
      view_(new QListView(this)),
      accept_(new QPushButton(QStringLiteral("Принять запрос"), this)),
      remove_(new QPushButton(QStringLiteral("Удалить"), this)),
      folder_(new QPushButton(QStringLiteral("Папка…"), this)),
      allow_(new QPushButton(this)) {
  myId_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  view_->setModel(&model_);
  view_->setWordWrap(true);
  auto* copy = new QPushButton(QStringLiteral("Копировать"), this);
  auto* add = new QPushButton(QStringLiteral("Добавить друга…"), this);

  auto* top = new QHBoxLayout;
  top->addWidget(myId_, 1);
  top->addWidget(copy);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {add, accept_, remove_, folder_, allow_}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);

  // Copies the bare ID from the model, not the label's text, which carries a prefix.
  connect(copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(model_.myId()); });
  connect(add, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString id = QInputDialog::getText(this, QStringLiteral("Добавить друга"), QStringLiteral("ID друга:"),
                                             QLineEdit::Normal, {}, &ok);
    // Cancel and a blank entry both end here without a request; spaces around a pasted ID are
    // dropped.
    if (ok && !id.trimmed().isEmpty()) session_.addFriend(id.trimmed());
  });
  connect(accept_, &QPushButton::clicked, this, [this] {
    if (const RemoteContact* c = current()) session_.acceptFriend(c->id);
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    const RemoteContact* c = current();
    if (!c) return;
    // A contact may come without its user record; the question then shows "?" as the name.
    const QString name = c->user ? QString::fromStdString(c->user->display_name) : QStringLiteral("?");
    if (QMessageBox::question(this, QStringLiteral("Удалить"), QStringLiteral("Удалить %1 из друзей?").arg(name)) ==
        QMessageBox::Yes)
      session_.removeFriend(c->id);
  });
  connect(folder_, &QPushButton::clicked, this, [this] {
    const RemoteContact* c = current();
    if (!c) return;
    bool ok = false;
    // The field starts with the present folder, so a small correction need not be typed from
    // scratch.
    const QString folder = QInputDialog::getText(this, QStringLiteral("Папка"), QStringLiteral("Папка для задач друга:"),
                                                 QLineEdit::Normal, QString::fromStdString(c->folder), &ok);
    if (ok && !folder.trimmed().isEmpty()) session_.updateFriend(c->id, folder.trimmed(), std::nullopt);
  });
  connect(allow_, &QPushButton::clicked, this, [this] {
    // One button serves both ways by sending the opposite of the present state: they_can_assign
    // true sends false. The folder is passed as nullopt, just as the folder button passes nullopt
    // for this permission.
    if (const RemoteContact* c = current()) session_.updateFriend(c->id, std::nullopt, !c->they_can_assign);
  });
  connect(&session_, &SharedSession::synced, this, [this](const SyncPtr& sync) {
    model_.show(sync);
    const QString id = model_.myId();
    myId_->setText(id.isEmpty() ? QString() : QStringLiteral("Мой ID: ") + id);
    // New data can change what the same contact allows, for example once a request is accepted,
    // without the current row changing.
    updateButtons();
  });
  // The selection model exists only since setModel() above, and another setModel() would replace
  // it and leave this connection behind.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &FriendsPanel::updateButtons);
  // A synchronisation made before the page existed is not signalled again, so it is fetched here.
  model_.show(session_.sync());
  updateButtons();
}

// Without a current row the index is invalid and its row is -1; callers take nullptr as no
// contact.
const RemoteContact* FriendsPanel::current() const { return model_.contact(view_->currentIndex().row()); }

// Accepting needs an incoming request, folder and permission need an active contact, and removing
// works on any contact. This also gives allow_ its text, as it is created without one.
void FriendsPanel::updateButtons() {
  const RemoteContact* c = current();
  accept_->setEnabled(c && c->incoming_request);
  remove_->setEnabled(c != nullptr);
  folder_->setEnabled(c && c->isActive());
  allow_->setEnabled(c && c->isActive());
  allow_->setText(c && c->they_can_assign ? QStringLiteral("Запретить давать мне задачи")
                                          : QStringLiteral("Разрешить давать мне задачи"));
}

}  // namespace murvel::desktop
