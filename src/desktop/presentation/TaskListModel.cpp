// The rows of one group, taken from a snapshot, filtered by title and notes.
#include "desktop/presentation/TaskListModel.h"

#include "desktop/presentation/TaskStore.h"

#include <QMimeData>

namespace murvel::desktop {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TaskListModel::TaskListModel(TaskStore* store, QObject* parent) : QAbstractListModel(parent), store_(store) {}

void TaskListModel::show(const SnapshotPtr& snapshot, const QString& groupId) {
  beginResetModel();
  // Releasing the old snapshot may free the rows that rows_ still points to; rebuild() must follow
  // before anything reads them.
  snapshot_ = snapshot;
  groupId_ = groupId;
  rebuild();
  endResetModel();
}

void TaskListModel::setFilter(const QString& text) {
  // An unchanged filter skips the reset, which would cost the view its selection and current row.
  if (text == filter_) return;
  beginResetModel();
  filter_ = text;
  rebuild();
  endResetModel();
}

// Call only between beginResetModel() and endResetModel(), as the rows change without any other
// notice to the views. An unknown group or a missing snapshot leaves the list empty.
void TaskListModel::rebuild() {
  rows_.clear();
  firstFinished_ = -1;
  const GroupView* view = snapshot_ ? snapshot_->group(groupId_.toStdString()) : nullptr;
  if (!view) return;
  const auto keep = [&](const TaskRow& row) {
    return filter_.isEmpty() || qt(row.item.title).contains(filter_, Qt::CaseInsensitive) ||
           qt(row.item.notes).contains(filter_, Qt::CaseInsensitive);
  };
  for (const TaskRow& row : view->open)
    if (keep(row)) rows_.push_back(&row);
  for (const TaskRow& row : view->finished) {
    if (!keep(row)) continue;
    // The fold is the number of open rows that passed the filter: with 3 open and 2 finished rows
    // kept it is row 3. It stays -1 when no finished row is kept.
    if (firstFinished_ < 0) firstFinished_ = static_cast<int>(rows_.size());
    rows_.push_back(&row);
  }
}

// Searches the filtered rows only, so a task hidden by the filter gives -1 even though its group
// holds it.
int TaskListModel::rowOf(const QString& id) const {
  const std::string wanted = id.toStdString();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->item.id == wanted) return static_cast<int>(i);
  return -1;
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
  // task() does no range check of its own, so this test has to come before it.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TaskRow& row = task(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return qt(row.item.title);
    case Qt::ToolTipRole:
    case LineRole:
      return qt(row.line);
    case Qt::AccessibleTextRole:
      return row.deadlineText ? qt(row.item.title + ", " + *row.deadlineText) : qt(row.item.title);
    case Qt::CheckStateRole:
      return row.item.isDone ? Qt::Checked : Qt::Unchecked;
    case IdRole:
      return qt(row.item.id);
    case NotesRole:
      return qt(row.item.notes);
    case DoneRole:
      return row.item.isDone;
    case DeadlineTextRole:
      return row.deadlineText ? QVariant(qt(*row.deadlineText)) : QVariant();
    case DueStateRole:
      return rawValue(row.state);
    case OverdueRole:
      return row.state == DueState::overdue;
    case FirstFinishedRole:
      // With no finished row shown firstFinished_ is -1, which no valid row equals, so the role is
      // false everywhere.
      return index.row() == firstFinished_;
    default:
      return {};
  }
}

// Accepts only the check state; a title offered under EditRole is refused, although data() answers
// that role.
bool TaskListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!store_ || !index.isValid() || role != Qt::CheckStateRole) return false;
  // Anything but fully checked counts as not done, a partial check included.
  const bool done = value.toInt() == Qt::Checked;
  // A tick that matches the record sends no request to the store.
  if (done == task(index.row()).item.isDone) return false;
  // Shown as changed only once the store has written it and sent the file back.
  store_->setDone(qt(task(index.row()).item.id), done);
  // True means the request was passed on: dataChanged is not emitted here, and the row keeps its
  // old state until show() brings a newer snapshot.
  return true;
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled;
}

QStringList TaskListModel::mimeTypes() const { return {QString::fromLatin1(kMimeType)}; }

// The ids follow the order of indexes, which need not be the order of the rows. They are joined by
// line feeds with none at the end, so two rows give two ids and one separator. The caller takes
// ownership of the returned object.
QMimeData* TaskListModel::mimeData(const QModelIndexList& indexes) const {
  QStringList ids;
  for (const QModelIndex& index : indexes) ids << data(index, IdRole).toString();
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kMimeType), ids.join(QLatin1Char('\n')).toUtf8());
  return mime;
}

}  // namespace murvel::desktop
