// The shared task's detail pane.
#include "desktop/widgets/SharedTaskView.h"

#include "tools/shared/SharedLines.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMimeData>
#include <QVBoxLayout>

namespace murvel::desktop {

namespace {

// One row per action button. `action` serves as the button's object name and as the word handed to
// the session, so it must match the strings in actionsFor().
struct ActionText {
  const char* action;
  const char* button;
  const char* ask;  // the comment to ask for; none when the action goes without one
};

constexpr ActionText actionTexts[] = {
    {"accept", "Принять", nullptr},
    {"decline", "Отклонить…", "Причина отказа:"},
    {"done", "Выполнено…", "Как закрыта:"},
    {"confirm", "Подтвердить", nullptr},
    {"reopen", "Вернуть в работу", nullptr},
};

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SharedTaskView::SharedTaskView(SharedSession& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      summary_(new QLabel(this)),
      timeline_(new QListWidget(this)),
      attachments_(new QListWidget(this)),
      attach_(new QPushButton(QStringLiteral("Приложить файл…"), this)),
      download_(new QPushButton(QStringLiteral("Скачать"), this)),
      progress_(new QProgressBar(this)),
      comment_(new QLineEdit(this)) {
  // Without this Qt delivers no drag or drop events to the pane.
  setAcceptDrops(true);
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  timeline_->setWordWrap(true);
  timeline_->setObjectName(QStringLiteral("timeline"));
  comment_->setPlaceholderText(QStringLiteral("Комментарий — Enter, чтобы отправить"));
  progress_->hide();

  auto* buttons = new QHBoxLayout;
  for (const ActionText& a : actionTexts) {
    auto* button = new QPushButton(QString::fromUtf8(a.button), this);
    button->setObjectName(QString::fromUtf8(a.action));
    // The name is copied into the lambda as a QString, so each button carries its own action after
    // the loop ends.
    connect(button, &QPushButton::clicked, this, [this, action = QString::fromUtf8(a.action)] { act(action); });
    buttons->addWidget(button);
    actions_ << button;
  }
  buttons->addStretch();

  auto* files = new QHBoxLayout;
  files->addWidget(attach_);
  files->addWidget(download_);
  files->addWidget(progress_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addLayout(buttons);
  layout->addWidget(new QLabel(QStringLiteral("История:"), this));
  layout->addWidget(timeline_, 3);
  layout->addWidget(new QLabel(QStringLiteral("Вложения:"), this));
  layout->addWidget(attachments_, 1);
  layout->addLayout(files);
  layout->addWidget(comment_);

  connect(&session_, &SharedSession::taskLoaded, this, &SharedTaskView::loaded);
  connect(&session_, &SharedSession::transfer, this, &SharedTaskView::showTransfer);
  connect(attach_, &QPushButton::clicked, this, [this] {
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Приложить файлы"));
    // Checked after the file dialog, because the dialog runs its own event loop and the task may
    // be gone by then. Cancelling gives an empty list.
    if (task_ && !paths.isEmpty()) session_.upload(taskId(), paths);
  });
  connect(download_, &QPushButton::clicked, this, [this] {
    const int row = attachments_->currentRow();
    // Rows match the vector's indexes because fill() adds the attachments in order. The current
    // row is -1 when nothing is chosen.
    if (task_ && row >= 0 && row < static_cast<int>(task_->attachments.size()))
      session_.download(task_->attachments[static_cast<std::size_t>(row)]);
  });
  // Going through click() keeps the button's rules: a disabled button ignores it.
  connect(attachments_, &QListWidget::itemDoubleClicked, download_, &QPushButton::click);
  connect(comment_, &QLineEdit::returnPressed, this, [this] {
    if (!task_ || comment_->text().trimmed().isEmpty()) return;
    session_.comment(taskId(), comment_->text().trimmed());
    comment_->clear();
  });
  showTask(nullptr);
}

// What is allowed depends on direction as well as status: "done" offers confirm and reopen on a
// task given away, but nothing on an incoming one. The names returned are compared with the
// buttons' object names.
QStringList SharedTaskView::actionsFor(const RemoteTask& task) {
  if (task.deleted) return {};
  if (task.isIncoming()) {
    if (task.status == "pending") return {"accept", "decline"};
    if (task.status == "accepted") return {"done"};
    return {};
  }
  if (task.status == "done") return {"confirm", "reopen"};
  return {};
}

// Finds hidden buttons too; an unknown name gives null.
QPushButton* SharedTaskView::actionButton(const QString& action) const {
  for (QPushButton* button : actions_) {
    if (button->objectName() == action) return button;
  }
  return nullptr;
}

void SharedTaskView::showTask(const RemoteTask* task) {
  // Must be worked out before fill(), which overwrites `task_`.
  const bool same = task && task_ && task_->id == task->id;
  if (task) {
    // A copy, so the history can be put back without changing the caller's task.
    RemoteTask shown = *task;
    // The synchronised copy has no history: keep the one read, until it is read again.
    if (same && !shown.history) shown.history = task_->history;
    fill(shown);
    if (!same || shown.seq != task_->seq) session_.loadTask(text(task->id));
  } else {
    task_.reset();
    summary_->setText(QStringLiteral("Выберите задачу."));
    timeline_->clear();
    attachments_->clear();
    for (QPushButton* button : actions_) button->hide();
  }
  setEnabled(task != nullptr);
}

// An answer can arrive after another task was chosen; the id check drops it instead of replacing
// what is on screen.
void SharedTaskView::loaded(const RemoteTask& task) {
  if (task_ && task_->id == task.id) fill(task);
}

// Stores the task first, then rebuilds every list from scratch, so filling twice leaves no
// duplicate rows. It asks the session for nothing, which lets loaded() call it without starting
// another read.
void SharedTaskView::fill(const RemoteTask& task) {
  task_ = task;
  // The cut must follow the conversion to QString: there the bullet is one unit, while in the
  // UTF-8 string it takes three bytes.
  summary_->setText(text(sharedLine(task)).mid(2));  // without "• "
  const QStringList fitting = actionsFor(task);
  for (QPushButton* button : actions_) button->setVisible(fitting.contains(button->objectName()));
  timeline_->clear();
  // A history not read yet is an empty optional and leaves the timeline blank.
  if (task.history) {
    for (const RemoteHistoryItem& item : *task.history) timeline_->addItem(text(historyLine(item)).mid(2));
  }
  attachments_->clear();
  for (const RemoteAttachment& a : task.attachments) attachments_->addItem(text(attachmentLine(a)).mid(2));
  download_->setEnabled(!task.attachments.empty());
}

void SharedTaskView::act(const QString& action) {
  if (!task_) return;
  QString comment;
  for (const ActionText& a : actionTexts) {
    // Only the matching row with a question opens a dialog: "decline" asks for a reason, while
    // "accept" matches no row here and goes on with an empty comment.
    if (action != QString::fromUtf8(a.action) || !a.ask) continue;
    bool ok = false;
    comment = QInputDialog::getText(this, QString::fromStdString(task_->title), QString::fromUtf8(a.ask),
                                    QLineEdit::Normal, {}, &ok);
    // Cancelling drops the whole action; confirming an empty line still sends it.
    if (!ok) return;
  }
  session_.act(taskId(), action, comment);
}

void SharedTaskView::showTransfer(const TransferState& state) {
  progress_->setVisible(!state.finished);
  progress_->setFormat((state.upload ? QStringLiteral("↑ ") : QStringLiteral("↓ ")) + state.name + QStringLiteral(" %p%"));
  // Progress is counted in thousandths, so large byte counts need not fit the bar's int: 512 of
  // 2048 gives 250, shown as 25%. With an unknown total the range 0 to 0 makes the bar a busy
  // indicator, and the division below is skipped.
  progress_->setRange(0, state.total > 0 ? 1000 : 0);
  if (state.total > 0) progress_->setValue(static_cast<int>(state.done * 1000 / state.total));
}

void SharedTaskView::dragEnterEvent(QDragEnterEvent* event) {
  // The drag must be accepted here for the drop to arrive. Any URL passes at this stage;
  // dropEvent() sorts out the local files.
  if (task_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void SharedTaskView::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    // Web links are skipped, so a mixed drop uploads just its files, and a drop with links alone
    // is not accepted.
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (task_ && !paths.isEmpty()) {
    session_.upload(taskId(), paths);
    event->acceptProposedAction();
  }
}

}  // namespace murvel::desktop
