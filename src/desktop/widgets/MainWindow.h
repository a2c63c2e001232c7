// The window: the groups as tabs, the tasks of the current tab, the add bar, the filter, and a
// menu for every action (each with a shortcut, so everything works from the keyboard).
#pragma once

#include "desktop/presentation/DesktopSettings.h"
#include "desktop/presentation/GroupTabsModel.h"
#include "desktop/presentation/TaskListModel.h"
#include "desktop/presentation/TaskStore.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>

namespace murvel::desktop {

class AddBar;
class GroupTabBar;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  /// A window over `store`; closing it hides it when `keepRunning` (the tray stays), else quits.
  MainWindow(TaskStore& store, DesktopSettings& settings, QWidget* parent = nullptr);

  void setKeepRunningWhenClosed(bool keep) { keepRunning_ = keep; }

  /// Shows the window on top and, when given, the task with this id selected in its tab.
  void present(const QString& taskId = {});
  /// Shows the window with the add bar's title focused.
  void presentAddBar();

  // For tests and the screenshot run.
  GroupTabBar* tabBar() { return tabs_; }
  QListView* taskView() { return view_; }
  AddBar* addBar() { return addBar_; }
  QLineEdit* filterEdit() { return filter_; }
  QLabel* busyLabel() { return busy_; }
  TaskListModel& taskModel() { return tasks_; }
  GroupTabsModel& tabsModel() { return groups_; }
  /// The action named `objectName` ("addGroup", "renameGroup", "deleteGroup", "editTask",
  /// "deleteTask", "undo", "find", "exportMarkdown", "exportJson", "autostart", "quit").
  QAction* action(const QString& objectName) const;

 signals:
  /// A snapshot is on screen (painted on the next frame).
  void shown(const murvel::desktop::SnapshotPtr& snapshot);
  /// The person chose other reminder times (already saved in the settings).
  void remindersChanged(const murvel::desktop::ReminderSettings& reminders);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  void showSnapshot(const SnapshotPtr& snapshot);
  void currentTabChanged(int index);
  QString currentGroupId() const;
  /// The task selected in the view; empty when none.
  QString currentTaskId() const;
  void editCurrentTask();
  void askText(const QString& title, const QString& label, const QString& initial,
               const std::function<void(const QString&)>& accepted);
  void exportTasks(bool json);
  QAction* addAction(QMenu* menu, const QString& name, const QString& text, const QKeySequence& shortcut,
                     const std::function<void()>& triggered);

  TaskStore& store_;
  DesktopSettings& settings_;
  GroupTabsModel groups_;
  TaskListModel tasks_;
  GroupTabBar* tabs_;
  QLineEdit* filter_;
  QListView* view_;
  AddBar* addBar_;
  QLabel* busy_;
  QMenu* groupMenu_ = nullptr;
  QString pendingTask_;  // to select once it is shown
  bool keepRunning_ = false;
  bool syncingTabs_ = false;
};

}  // namespace murvel::desktop
