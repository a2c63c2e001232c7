// Painting task rows over the style's own item painting.
#include "desktop/widgets/TaskDelegate.h"

#include "desktop/presentation/TaskListModel.h"
#include "desktop/widgets/Theme.h"

#include <QApplication>
#include <QPainter>

namespace murvel::desktop {

namespace {

// Shared by sizeHint() and paint(): the inset painted around the text has to be the one the row
// height allows for.
constexpr int kMargin = 4;

}  // namespace

// section() with 0, 0 keeps what precedes the first line break, so "milk\nbread" gives "milk".
// Notes that begin with a line break give an empty part, which is left out along with its
// separator.
QString TaskDelegate::detail(const QModelIndex& index) {
  QStringList parts;
  const QString deadline = index.data(TaskListModel::DeadlineTextRole).toString();
  if (!deadline.isEmpty()) parts << deadline;
  const QString notes = index.data(TaskListModel::NotesRole).toString().section(QLatin1Char('\n'), 0, 0);
  if (!notes.isEmpty()) parts << notes;
  return parts.join(QStringLiteral("  ·  "));
}

// With a font height of 16 the row is 2 * 16 + 2 * 4 + 2 = 42 pixels high, whether or not it has a
// second line. The index is ignored, which is what makes the height uniform.
QSize TaskDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Every row has room for two lines, so that the view lays out ten thousand rows without asking
  // each one (QListView::uniformItemSizes).
  return {1, 2 * option.fontMetrics.height() + 2 * kMargin + 2};
}

// Lets the style draw the row without its text, then draws the two lines itself inside the
// rectangle the style reserves for text.
void TaskDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const bool done = index.data(TaskListModel::DoneRole).toBool();
  const QString second = detail(index);
  const int line = option.fontMetrics.height();

  // The style paints the background, focus, check box and title; the title sits in the top line.
  if (done) {
    // Only the copied option is changed. The second line takes its font from the original option,
    // so a finished task's title is struck through but its detail is not.
    item.font.setStrikeOut(true);
    item.palette.setColor(QPalette::Text, option.palette.color(QPalette::Disabled, QPalette::Text));
  }
  // The title is taken out before the style paints; left in, it would be drawn a second time
  // beneath the one drawn below.
  const QString title = item.text;
  item.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

  QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  text.adjust(kMargin, kMargin, -kMargin, -kMargin);
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;

  // Font and pen are changed from here on, and the painter is shared with the rows painted next,
  // so its state is saved and restored.
  painter->save();
  painter->setFont(item.font);
  painter->setPen(item.palette.color(done ? QPalette::Disabled : QPalette::Active, role));
  const QRect top(text.left(), text.top(), text.width(), line);
  painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                    painter->fontMetrics().elidedText(title, Qt::ElideRight, top.width()));
  if (!second.isEmpty()) {
    QFont small = option.font;
    painter->setFont(small);
    const bool overdue = index.data(TaskListModel::OverdueRole).toBool();
    QColor colour = option.palette.color(QPalette::Disabled, role);
    // On a selected row the overdue colour gives way to the muted highlight text colour.
    if (overdue && !selected) colour = alarmColour(option.palette);
    painter->setPen(colour);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a title line at y 4
    // with height 16 ends at 19, and the detail starts at 20.
    const QRect bottom(text.left(), top.bottom() + 1, text.width(), line);
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(second, Qt::ElideRight, bottom.width()));
  }
  // The rule uses the whole row rectangle rather than the inset text one, so it runs the full
  // width along the row's upper edge.
  if (index.data(TaskListModel::FirstFinishedRole).toBool()) {
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topLeft(), option.rect.topRight());
  }
  painter->restore();
}

}  // namespace murvel::desktop
