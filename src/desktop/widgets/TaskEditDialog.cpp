// The edit form and what it changed.
#include "desktop/widgets/TaskEditDialog.h"

#include "desktop/presentation/DeadlinePreview.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace murvel::desktop {

namespace {

// A deadline as a phrase the deadline parser reads back to the same instant.
QString deadlinePhrase(const TaskItem& item) {
  // No deadline gives an empty phrase, which is also what the edit field then starts with.
  if (!item.deadline) return {};
  // The instant is turned into local time, so the field shows the user's clock: "2025-03-07 14:30"
  // for a deadline with a time, "2025-03-07" for one with a date only. Dropping the time in the
  // second case keeps the phrase from adding one the task never had.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(item.deadline->time_since_epoch().count());
  return local.toString(item.hasDeadlineTime() ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

// The original texts are initialised before the widgets that are filled from them. Members
// initialise in the order the class declares them, so the originals have to stay declared above
// the widgets.
TaskEditDialog::TaskEditDialog(const TaskRow& row, const Snapshot& snapshot, QWidget* parent)
    : QDialog(parent),
      id_(QString::fromStdString(row.item.id)),
      originalTitle_(QString::fromStdString(row.item.title)),
      originalNotes_(QString::fromStdString(row.item.notes)),
      originalDeadline_(deadlinePhrase(row.item)),
      originalGroup_(QString::fromStdString(row.item.list.id())),
      title_(new QLineEdit(originalTitle_, this)),
      notes_(new QPlainTextEdit(originalNotes_, this)),
      deadline_(new QLineEdit(originalDeadline_, this)),
      preview_(new QLabel(this)),
      group_(new QComboBox(this)) {
  setWindowTitle(QStringLiteral("Задача [%1]").arg(id_));
  // Each entry shows the group's title but carries its id as data; selection and changes() work by
  // id, so two groups with equal titles stay distinct.
  for (const GroupView& view : snapshot.groups)
    group_->addItem(QString::fromStdString(view.group.title), QString::fromStdString(view.group.id));
  group_->setCurrentIndex(group_->findData(originalGroup_));
  title_->setAccessibleName(QStringLiteral("Название"));
  notes_->setAccessibleName(QStringLiteral("Заметки"));
  // Tab leaves the notes for the next field instead of inserting a tab character.
  notes_->setTabChangesFocus(true);
  deadline_->setAccessibleName(QStringLiteral("Срок"));
  group_->setAccessibleName(QStringLiteral("Группа"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Сохранить"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("&Название"), title_);
  form->addRow(QStringLiteral("За&метки"), notes_);
  form->addRow(QStringLiteral("&Срок"), deadline_);
  form->addRow(QString(), preview_);
  form->addRow(QStringLiteral("&Группа"), group_);
  form->addRow(buttons);

  // Runs on each edit of the deadline or the title. Saving needs both a phrase the preview
  // understood and a title that is more than spaces, so either field alone can disable the button.
  // The lambda keeps a plain pointer to the button box, which is a child of the dialog.
  const auto update = [this, buttons] {
    const DeadlinePreview preview = previewDeadline(renderer_, deadline_->text(), currentInstant());
    preview_->setText(preview.text);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(preview.understood && !title_->text().trimmed().isEmpty());
  };
  connect(deadline_, &QLineEdit::textChanged, this, update);
  connect(title_, &QLineEdit::textChanged, this, update);
  // textChanged fires only for later edits, so the first preview and button state are set here.
  update();
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Compares the fields with the texts they were filled from and leaves unchanged ones unset in the
// edit. A field that was emptied is still a change: clearing the deadline "2025-03-07" sets an
// empty phrase rather than leaving the field unset. Deadlines are compared as text, so another
// wording for the same day also counts as changed.
TaskEdit TaskEditDialog::changes() const {
  TaskEdit edit;
  if (title_->text() != originalTitle_) edit.title = title_->text();
  if (notes_->toPlainText() != originalNotes_) edit.notes = notes_->toPlainText();
  if (deadline_->text() != originalDeadline_) edit.deadline = deadline_->text();
  if (group_->currentData().toString() != originalGroup_) edit.groupId = group_->currentData().toString();
  return edit;
}

}  // namespace murvel::desktop
