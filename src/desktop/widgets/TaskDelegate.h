// How a task row looks: the check box and title, below them the deadline label (overdue in the
// palette's alarm colour) and the first line of the notes; finished tasks struck through and a
// rule above the first of them.
#pragma once

#include <QStyledItemDelegate>

namespace murvel::desktop {

class TaskDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  /// The second line: the deadline label and the notes' first line; empty when neither exists.
  static QString detail(const QModelIndex& index);
};

}  // namespace murvel::desktop
