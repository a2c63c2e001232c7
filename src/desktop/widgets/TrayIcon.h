// The tray icon: the number of overdue and today's tasks on the icon, and a menu with "Добавить
// задачу…", the next tasks due, "Открыть Murvel" and "Выход".
#pragma once

#include "desktop/presentation/Snapshot.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace murvel::desktop {

class MainWindow;

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  /// Follows `window`'s snapshots from `current` on; call show() to put it in the tray.
  explicit TrayIcon(MainWindow& window, SnapshotPtr current = {});

  /// Puts the icon in the tray, with its count drawn on it.
  void show();
  QMenu* menu() { return &menu_; }
  /// What the icon shows: overdue plus today's tasks.
  int count() const { return count_; }

 private:
  void update(const SnapshotPtr& snapshot);
  /// Fills the menu from the last snapshot.
  void fillMenu();
  QIcon badged(int count) const;

  MainWindow& window_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  SnapshotPtr snapshot_;
  int count_ = -1;
  bool menuStale_ = true;  // the menu is filled when the icon is in the tray or the menu opens
};

}  // namespace murvel::desktop
