// The quick-add bar: a title, a deadline phrase and, before Enter, what the phrase means.
#pragma once

#include "tools/local/TaskRenderer.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace murvel::desktop {

class AddBar : public QWidget {
  Q_OBJECT

 public:
  explicit AddBar(QWidget* parent = nullptr);

  QLineEdit* titleEdit() { return title_; }
  QLineEdit* deadlineEdit() { return deadline_; }
  QLabel* preview() { return preview_; }
  /// Focuses the title, ready for a new task.
  void focusTitle();
  /// Empties both fields after a task was added.
  void clear();

 signals:
  /// Enter in either field with a title and an understood (or empty) deadline.
  void addRequested(const QString& title, const QString& deadline);

 private:
  void updatePreview();
  void submit();

  TaskRenderer renderer_;
  QLineEdit* title_;
  QLineEdit* deadline_;
  QLabel* preview_;
  bool understood_ = true;
};

}  // namespace murvel::desktop
