// Drops of task ids on tabs.
#include "desktop/widgets/GroupTabBar.h"

#include "desktop/presentation/TaskListModel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace murvel::desktop {

GroupTabBar::GroupTabBar(QWidget* parent) : QTabBar(parent) {
  setAcceptDrops(true);
  setExpanding(false);
  // Makes a right click a customContextMenuRequested signal, which leaves the menu to the bar's
  // owner.
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAccessibleName(QStringLiteral("Группы"));
}

// Returning true ends the event here; the handlers tell the drag's source the outcome through the
// event's accepted state.
bool GroupTabBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
      dragEnterEvent(static_cast<QDragEnterEvent*>(event));
      return true;
    case QEvent::DragMove:
      dragMoveEvent(static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::Drop:
      dropEvent(static_cast<QDropEvent*>(event));
      return true;
    default:
      return QTabBar::event(event);
  }
}

void GroupTabBar::dragEnterEvent(QDragEnterEvent* event) {
  // Judged by format alone, as the tab is not settled yet. Without acceptance here Qt would send
  // no moves or drop.
  if (event->mimeData()->hasFormat(QString::fromLatin1(TaskListModel::kMimeType))) event->acceptProposedAction();
}

void GroupTabBar::dragMoveEvent(QDragMoveEvent* event) {
  const int index = tabAt(event->position().toPoint());
  // The current tab is no target, because its tasks are already in that group. Ignoring the move
  // shows the user that a drop there does nothing.
  if (index >= 0 && index != currentIndex() &&
      event->mimeData()->hasFormat(QString::fromLatin1(TaskListModel::kMimeType))) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void GroupTabBar::dropEvent(QDropEvent* event) {
  const int index = tabAt(event->position().toPoint());
  const QByteArray ids = event->mimeData()->data(QString::fromLatin1(TaskListModel::kMimeType));
  if (index < 0 || ids.isEmpty()) return;
  event->acceptProposedAction();
  // The ids travel as UTF-8, one to a line: "a\nb\n" gives a and b, the empty last part being
  // skipped.
  emit tasksDropped(QString::fromUtf8(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts), index);
}

}  // namespace murvel::desktop
