// One shared task in full: its summary, the actions the owner may take on it now, the history
// as a timeline, the attachments (download one; attach by the file picker or by dropping files
// here) with a progress bar, and a comment line.
#pragma once

#include "desktop/shared/SharedSession.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace murvel::desktop {

class SharedTaskView : public QWidget {
  Q_OBJECT

 public:
  explicit SharedTaskView(SharedSession& session, QWidget* parent = nullptr);

  /// Shows `task` (nothing when empty) and asks the service for its history.
  void showTask(const RemoteTask* task);
  /// The task shown; empty when none.
  QString taskId() const { return task_ ? QString::fromStdString(task_->id) : QString(); }

  /// The actions that fit the task now: "accept", "decline", "done" for a task given to the
  /// owner, "confirm", "reopen" for one given away.
  static QStringList actionsFor(const RemoteTask& task);

  // For tests and the screenshot run.
  QListWidget* timeline() { return timeline_; }
  QListWidget* attachments() { return attachments_; }
  QProgressBar* progress() { return progress_; }
  QPushButton* actionButton(const QString& action) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void loaded(const RemoteTask& task);
  void act(const QString& action);
  void fill(const RemoteTask& task);
  void showTransfer(const TransferState& state);

  SharedSession& session_;
  std::optional<RemoteTask> task_;
  QLabel* summary_;
  QList<QPushButton*> actions_;
  QListWidget* timeline_;
  QListWidget* attachments_;
  QPushButton* attach_;
  QPushButton* download_;
  QProgressBar* progress_;
  QLineEdit* comment_;
};

}  // namespace murvel::desktop
