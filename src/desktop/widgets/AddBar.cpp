// The add bar's fields and its live preview.
#include "desktop/widgets/AddBar.h"

#include "desktop/presentation/DeadlinePreview.h"
#include "desktop/widgets/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace murvel::desktop {

AddBar::AddBar(QWidget* parent)
    : QWidget(parent), title_(new QLineEdit(this)), deadline_(new QLineEdit(this)), preview_(new QLabel(this)) {
  title_->setPlaceholderText(QStringLiteral("Новая задача"));
  title_->setAccessibleName(QStringLiteral("Название новой задачи"));
  deadline_->setPlaceholderText(QStringLiteral("Срок: завтра 15:00"));
  deadline_->setAccessibleName(QStringLiteral("Срок новой задачи"));
  preview_->setAccessibleName(QStringLiteral("Что значит срок"));
  preview_->setWordWrap(true);

  auto* fields = new QHBoxLayout;
  // The stretch factors share the spare width 3 to 2 between title and deadline.
  fields->addWidget(title_, 3);
  fields->addWidget(deadline_, 2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(fields);
  layout->addWidget(preview_);
  preview_->hide();

  connect(deadline_, &QLineEdit::textChanged, this, &AddBar::updatePreview);
  connect(title_, &QLineEdit::returnPressed, this, &AddBar::submit);
  connect(deadline_, &QLineEdit::returnPressed, this, &AddBar::submit);
}

// Runs on each change of the deadline text and leaves its verdict in understood_, which submit()
// reads. Enter therefore relies on the last edit and does not parse the phrase again.
void AddBar::updatePreview() {
  const DeadlinePreview preview = previewDeadline(renderer_, deadline_->text(), currentInstant());
  understood_ = preview.understood;
  preview_->setText(preview.text);
  // Starts from the bar's own palette, not the label's, so the alarm colour of an earlier phrase
  // is gone as soon as the text is understood.
  QPalette colours = palette();
  if (!preview.understood) colours.setColor(QPalette::WindowText, alarmColour(colours));
  preview_->setPalette(colours);
  preview_->setVisible(!preview.text.isEmpty());
}

// Enter in either field comes here. What blocks the task gets the focus, the title first; a title
// of spaces counts as empty, but an accepted one is emitted untrimmed.
void AddBar::submit() {
  if (title_->text().trimmed().isEmpty()) {
    title_->setFocus();
    return;
  }
  if (!understood_) {
    deadline_->setFocus();
    return;
  }
  emit addRequested(title_->text(), deadline_->text());
}

void AddBar::focusTitle() {
  title_->setFocus();
  title_->selectAll();
}

void AddBar::clear() {
  title_->clear();
  // Emptying a filled deadline fires textChanged, so updatePreview() also renews the preview and
  // understood_.
  deadline_->clear();
}

}  // namespace murvel::desktop
