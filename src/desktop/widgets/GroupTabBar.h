// The groups as tabs; a task dragged onto a tab moves to that group.
#pragma once

#include <QStringList>
#include <QTabBar>

namespace murvel::desktop {

class GroupTabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit GroupTabBar(QWidget* parent = nullptr);

 signals:
  /// Tasks (by id) were dropped on tab `index`.
  void tasksDropped(const QStringList& ids, int index);

 protected:
  /// Drag events go to the handlers below before QTabBar's own handling can swallow them.
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace murvel::desktop
