// Editing one task: title, notes, deadline phrase (with its preview) and group.
#pragma once

#include "desktop/presentation/Snapshot.h"
#include "desktop/presentation/TaskStore.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace murvel::desktop {

class TaskEditDialog : public QDialog {
  Q_OBJECT

 public:
  /// The form for `row`, offering the groups of `snapshot`.
  TaskEditDialog(const TaskRow& row, const Snapshot& snapshot, QWidget* parent = nullptr);

  QLineEdit* titleEdit() { return title_; }
  QPlainTextEdit* notesEdit() { return notes_; }
  QLineEdit* deadlineEdit() { return deadline_; }
  QComboBox* groupBox() { return group_; }

  /// The fields that differ from the task as it was.
  TaskEdit changes() const;
  const QString& taskId() const { return id_; }

 private:
  QString id_, originalTitle_, originalNotes_, originalDeadline_, originalGroup_;
  TaskRenderer renderer_;
  QLineEdit* title_;
  QPlainTextEdit* notes_;
  QLineEdit* deadline_;
  QLabel* preview_;
  QComboBox* group_;
};

}  // namespace murvel::desktop
