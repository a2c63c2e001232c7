// The window's layout, actions and the way snapshots reach the screen.
#include "desktop/widgets/MainWindow.h"

#include "desktop/widgets/ReminderMenu.h"

#include "desktop/widgets/AddBar.h"
#include "desktop/widgets/GroupTabBar.h"
#include "desktop/widgets/TaskDelegate.h"
#include "desktop/widgets/TaskEditDialog.h"
#include "desktop/widgets/Theme.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace murvel::desktop {

// Wires the window so that changes make a round trip: menus, add bar and drops call the store, and
// the lists follow when snapshotChanged brings the result to showSnapshot().
MainWindow::MainWindow(TaskStore& store, DesktopSettings& settings, QWidget* parent)
    : QMainWindow(parent),
      store_(store),
      settings_(settings),
      tasks_(&store),
      tabs_(new GroupTabBar(this)),
      filter_(new QLineEdit(this)),
      view_(new QListView(this)),
      addBar_(new AddBar(this)),
      busy_(new QLabel(QStringLiteral("занято"), this)) {
  setWindowTitle(QStringLiteral("Murvel"));
  filter_->setPlaceholderText(QStringLiteral("Найти в задачах"));
  filter_->setAccessibleName(QStringLiteral("Фильтр задач"));
  filter_->hide();
  view_->setModel(&tasks_);
  // The view does not take ownership of a delegate, so the view is made its parent.
  view_->setItemDelegate(new TaskDelegate(view_));
  view_->setAccessibleName(QStringLiteral("Задачи"));
  view_->setDragEnabled(true);
  // Rows can be dragged out, to the group tabs, but the list itself takes no drops.
  view_->setDragDropMode(QAbstractItemView::DragOnly);
  view_->setDefaultDropAction(Qt::MoveAction);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Lets the view measure one row for all, so the delegate must give every row the same height.
  view_->setUniformItemSizes(true);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // rows elide instead
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  busy_->setAccessibleName(QStringLiteral("Файл задач занят"));
  busy_->hide();
  statusBar()->addPermanentWidget(busy_);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(tabs_);
  layout->addWidget(filter_);
  layout->addWidget(view_, 1);
  layout->addWidget(addBar_);
  setCentralWidget(central);
  resize(560, 640);

  buildMenus();

  connect(&store_, &TaskStore::snapshotChanged, this, &MainWindow::showSnapshot);
  connect(&store_, &TaskStore::message, this, [this](const QString& text, bool error) {
    // The status bar has one line, so only the first line of the text is shown. A timeout of 0
    // keeps an error until another message replaces it; other messages go after five seconds.
    statusBar()->showMessage(text.section(QLatin1Char('\n'), 0, 0), error ? 0 : 5000);
  });
  connect(&store_, &TaskStore::busyChanged, busy_, &QLabel::setVisible);
  connect(tabs_, &QTabBar::currentChanged, this, &MainWindow::currentTabChanged);
  connect(tabs_, &GroupTabBar::tasksDropped, this, [this](const QStringList& ids, int index) {
    // Tab positions match the rows of groups_, because showSnapshot() builds the tabs from it;
    // that is how a position becomes a group id.
    for (const QString& id : ids) store_.moveTask(id, groups_.id(index));
  });
  connect(tabs_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int index = tabs_->tabAt(at);
    // The menu's actions work on the current group, so the clicked tab becomes current first. A
    // click beside the tabs opens the menu for the group already shown.
    if (index >= 0) tabs_->setCurrentIndex(index);
    groupMenu_->popup(tabs_->mapToGlobal(at));
  });
  connect(filter_, &QLineEdit::textChanged, &tasks_, &TaskListModel::setFilter);
  connect(view_, &QAbstractItemView::activated, this, [this] { editCurrentTask(); });
  connect(addBar_, &AddBar::addRequested, this, [this](const QString& title, const QString& deadline) {
    store_.addTask(title, deadline, currentGroupId());
    addBar_->clear();
  });
  // A store that has already read its file will not signal that snapshot again.
  if (store_.snapshot()) showSnapshot(store_.snapshot());
}

// Makes a menu entry whose object name is its key for action(), so names must be unique within the
// window. The shortcut works throughout the window unless the caller narrows it afterwards.
QAction* MainWindow::addAction(QMenu* menu, const QString& name, const QString& text, const QKeySequence& shortcut,
                               const std::function<void()>& triggered) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, triggered);
  return action;
}

// Searches all descendants, since the actions are children of their menus; nullptr when no action
// has the name.
QAction* MainWindow::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
  addAction(file, QStringLiteral("newTask"), QStringLiteral("&Новая задача"), QKeySequence::New,
            [this] { addBar_->focusTitle(); });
  addAction(file, QStringLiteral("exportMarkdown"), QStringLiteral("Экспорт в &Markdown…"), {},
            [this] { exportTasks(false); });
  addAction(file, QStringLiteral("exportJson"), QStringLiteral("Экспорт в &JSON…"), {}, [this] { exportTasks(true); });
  file->addSeparator();
  // Its work hangs on toggled below, hence the empty handler. The tick is set before that
  // connection is made, so showing the saved state does not write it again.
  QAction* autostart = addAction(file, QStringLiteral("autostart"), QStringLiteral("Запускать при &входе"), {}, [] {});
  autostart->setCheckable(true);
  autostart->setChecked(settings_.startsAtLogin());
  connect(autostart, &QAction::toggled, this, [this, autostart](bool on) {
    if (!settings_.setStartsAtLogin(on, QCoreApplication::applicationFilePath())) {
      // Putting the tick back would itself emit toggled and call the setting a second time.
      const QSignalBlocker block(autostart);
      autostart->setChecked(!on);
    }
  });
  auto* reminders = new ReminderMenu(settings_, file);
  file->addMenu(reminders);
  connect(reminders, &ReminderMenu::changed, this, &MainWindow::remindersChanged);
  file->addSeparator();
  addAction(file, QStringLiteral("quit"), QStringLiteral("В&ыход"), QKeySequence::Quit, [] { QApplication::quit(); });

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Правка"));
  QAction* undo = addAction(edit, QStringLiteral("undo"), QStringLiteral("&Вернуть удалённую задачу"),
                            QKeySequence::Undo, [this] { store_.undoRemove(); });
  // Off until the store reports that there is a removed task to bring back.
  undo->setEnabled(false);
  connect(&store_, &TaskStore::undoAvailable, undo, &QAction::setEnabled);
  edit->addSeparator();
  addAction(edit, QStringLiteral("editTask"), QStringLiteral("&Изменить задачу…"), QKeySequence(Qt::Key_F2),
            [this] { editCurrentTask(); });
  addAction(edit, QStringLiteral("deleteTask"), QStringLiteral("&Удалить задачу"), QKeySequence::Delete, [this] {
    if (const QString id = currentTaskId(); !id.isEmpty()) store_.removeTask(id);
  });
  addAction(edit, QStringLiteral("find"), QStringLiteral("&Найти"), QKeySequence::Find, [this] {
    // The clear button's icon loads the image readers: not before the filter is first wanted.
    filter_->setClearButtonEnabled(true);
    filter_->show();
    filter_->setFocus();
    filter_->selectAll();
  });
  QAction* closeFilter = addAction(edit, QStringLiteral("closeFilter"), QStringLiteral("&Закрыть поиск"),
                                   QKeySequence(Qt::Key_Escape), [this] {
                                     // Clearing comes with hiding, or an invisible filter would go
                                     // on narrowing the list: the emptied text reaches the model
                                     // through textChanged.
                                     filter_->clear();
                                     filter_->hide();
                                     view_->setFocus();
                                   });
  // Replaces the window-wide context set by addAction(), so that Escape closes the search only
  // while the focus is in the filter. For that the action must also belong to filter_, as the next
  // line arranges.
  closeFilter->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  filter_->addAction(closeFilter);

  groupMenu_ = menuBar()->addMenu(QStringLiteral("&Группа"));
  addAction(groupMenu_, QStringLiteral("addGroup"), QStringLiteral("&Новая группа…"), QKeySequence(QStringLiteral("Ctrl+Shift+N")), [this] {
    askText(QStringLiteral("Новая группа"), QStringLiteral("Название группы:"), {},
            [this](const QString& title) { store_.addGroup(title); });
  });
  addAction(groupMenu_, QStringLiteral("renameGroup"), QStringLiteral("&Переименовать…"), QKeySequence(Qt::SHIFT | Qt::Key_F2), [this] {
    const int row = groups_.rowOf(currentGroupId());
    if (row < 0) return;
    // The id is kept by value: snapshots may arrive while the dialog is open, and the new name
    // must still go to the group it was asked for.
    const QString id = currentGroupId();
    askText(QStringLiteral("Переименовать группу"), QStringLiteral("Новое название:"),
            groups_.data(groups_.index(row), GroupTabsModel::TitleRole).toString(),
            [this, id](const QString& title) { store_.renameGroup(id, title); });
  });
  addAction(groupMenu_, QStringLiteral("deleteGroup"), QStringLiteral("&Удалить группу"), QKeySequence(Qt::SHIFT | Qt::Key_Delete), [this] {
    if (const QString id = currentGroupId(); !id.isEmpty()) store_.deleteGroup(id);
  });
  groupMenu_->addSeparator();
  // Wraps round: with three tabs, 2 goes to (2 + 1) % 3 = 0. The max() keeps the divisor from
  // being zero when there are no tabs.
  addAction(groupMenu_, QStringLiteral("nextGroup"), QStringLiteral("&Следующая группа"), QKeySequence::NextChild,
            [this] { tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % std::max(1, tabs_->count())); });
  // The count is added before subtracting, as % keeps a negative sign in C++: with three tabs, 0
  // goes to (0 + 3 - 1) % 3 = 2.
  addAction(groupMenu_, QStringLiteral("previousGroup"), QStringLiteral("П&редыдущая группа"), QKeySequence::PreviousChild,
            [this] { tabs_->setCurrentIndex((tabs_->currentIndex() + tabs_->count() - 1) % std::max(1, tabs_->count())); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&Вид"));
  const std::pair<Theme, QString> themes[] = {{Theme::system, QStringLiteral("Как в системе")},
                                              {Theme::light, QStringLiteral("Светлая тема")},
                                              {Theme::dark, QStringLiteral("Тёмная тема")}};
  // An action group is exclusive by default, so ticking one theme unticks the others.
  auto* group = new QActionGroup(this);
  for (const auto& [theme, text] : themes) {
    QAction* choice = view->addAction(text);
    choice->setCheckable(true);
    choice->setChecked(settings_.theme() == theme);
    group->addAction(choice);
    // Connected to triggered, which setChecked() does not emit: the tick set above neither saves
    // nor applies a theme. The init-capture copies the loop's structured binding into the handler.
    connect(choice, &QAction::triggered, this, [this, theme = theme] {
      settings_.setTheme(theme);
      applyTheme(theme);
    });
  }
}

// Asks for one line of text and returns at once; `accepted` runs later and only on confirmation.
// Whatever it captures must therefore outlive the caller's scope.
void MainWindow::askText(const QString& title, const QString& label, const QString& initial,
                         const std::function<void(const QString&)>& accepted) {
  // Not exec(): the window keeps showing changes while the dialog is open.
  auto* dialog = new QInputDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setTextValue(initial);
  dialog->setOkButtonText(QStringLiteral("Готово"));
  dialog->setCancelButtonText(QStringLiteral("Отмена"));
  connect(dialog, &QInputDialog::textValueSelected, this, accepted);
  dialog->open();
}

void MainWindow::exportTasks(bool json) {
  auto* dialog = new QFileDialog(this, QStringLiteral("Экспорт задач"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilter(json ? QStringLiteral("JSON (*.json)") : QStringLiteral("Markdown (*.md)"));
  // Added to a name typed without an extension: "list" becomes "list.md" or "list.json".
  dialog->setDefaultSuffix(json ? QStringLiteral("json") : QStringLiteral("md"));
  dialog->selectFile(json ? QStringLiteral("murvel.json") : QStringLiteral("murvel.md"));
  connect(dialog, &QFileDialog::fileSelected, this, [this, json](const QString& path) { store_.exportTo(path, json); });
  dialog->open();
}

void MainWindow::editCurrentTask() {
  const QModelIndex index = view_->currentIndex();
  if (!index.isValid() || !store_.snapshot()) return;
  auto* dialog = new TaskEditDialog(tasks_.task(index.row()), *store_.snapshot(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The id comes from the dialog, not from the selection, because a snapshot arriving meanwhile
  // may have changed the current row.
  connect(dialog, &QDialog::accepted, this, [this, dialog] { store_.editTask(dialog->taskId(), dialog->changes()); });
  dialog->open();
}

// The group whose tasks are listed counts as current, rather than the tab index, which passes
// through other values while showSnapshot() rebuilds the tabs.
QString MainWindow::currentGroupId() const { return tasks_.groupId(); }

QString MainWindow::currentTaskId() const {
  const QModelIndex index = view_->currentIndex();
  return index.isValid() ? index.data(TaskListModel::IdRole).toString() : QString();
}

// Brings tabs and list to a new snapshot while keeping the user's place. The group is the one
// shown, else the one saved in the settings, else the first; the last also replaces a group that
// no longer exists.
void MainWindow::showSnapshot(const SnapshotPtr& snapshot) {
  // Read before the models change, as the view's current index does not outlast a reset of its
  // model. A task that present() is waiting to show goes before the present selection.
  const QString selected = pendingTask_.isEmpty() ? currentTaskId() : pendingTask_;
  QString group = currentGroupId();
  if (group.isEmpty()) group = settings_.currentGroup();
  groups_.show(snapshot);
  if (groups_.rowOf(group) < 0) group = groups_.id(0);

  // The tabs follow the groups model; changing them must not reset the list twice.
  syncingTabs_ = true;
  while (tabs_->count() > groups_.rowCount()) tabs_->removeTab(tabs_->count() - 1);
  // Existing tabs are reused: going from three groups to five renames three tabs and adds two,
  // while going from five to three first drops two in the loop above.
  for (int row = 0; row < groups_.rowCount(); ++row) {
    const QString text = groups_.data(groups_.index(row)).toString();
    if (row < tabs_->count()) {
      tabs_->setTabText(row, text);
    } else {
      tabs_->addTab(text);
    }
    tabs_->setTabData(row, groups_.id(row));
  }
  tabs_->setCurrentIndex(groups_.rowOf(group));
  syncingTabs_ = false;

  // Fills the list once, after the tabs have settled, since currentTabChanged() did nothing during
  // the rebuild.
  tasks_.show(snapshot, group);
  const int row = tasks_.rowOf(selected);
  if (row >= 0) {
    view_->setCurrentIndex(tasks_.index(row));
    // Scrolls only to a task that present() asked for; an ordinary refresh must not move the list
    // under the user. If the task has no row yet, pendingTask_ stays set and the next snapshot
    // tries again.
    if (selected == pendingTask_) view_->scrollTo(tasks_.index(row));
    pendingTask_.clear();
  }
  // Comes last, so that listeners find the models already filled; the work put off until the first
  // frame waits for it.
  emit shown(snapshot);
}

void MainWindow::currentTabChanged(int index) {
  // A negative index means that no tab is left. Changes made by showSnapshot() itself are skipped
  // too, so they neither overwrite the saved group nor refill the list.
  if (syncingTabs_ || index < 0) return;
  const QString id = groups_.id(index);
  settings_.setCurrentGroup(id);
  tasks_.show(store_.snapshot(), id);
}

// Brings the window forward and, given an id, goes to that task's group and row, whether the task
// is open or finished. An id the snapshot does not hold leaves group and selection as they are.
void MainWindow::present(const QString& taskId) {
  if (!taskId.isEmpty() && store_.snapshot()) {
    for (const GroupView& view : store_.snapshot()->groups) {
      const auto has = [&](const std::vector<TaskRow>& rows) {
        return std::any_of(rows.begin(), rows.end(), [&](const TaskRow& r) { return r.item.id == taskId.toStdString(); });
      };
      if (has(view.open) || has(view.finished)) {
        // If this changes the tab, currentTabChanged() runs within the call and fills tasks_ with
        // that group, so the row lookup below searches the right list.
        tabs_->setCurrentIndex(groups_.rowOf(QString::fromStdString(view.group.id)));
        pendingTask_ = taskId;
        // A filter left over from a search could hide the very task to be shown.
        filter_->clear();
        if (const int row = tasks_.rowOf(taskId); row >= 0) {
          view_->setCurrentIndex(tasks_.index(row));
          view_->scrollTo(tasks_.index(row));
          pendingTask_.clear();
        }
      }
    }
  }
  // showNormal() brings back a hidden or minimised window, which raise() and activateWindow()
  // alone would not do.
  showNormal();
  raise();
  activateWindow();
  view_->setFocus();
}

void MainWindow::presentAddBar() {
  present();
  // After present(), which ends by giving the focus to the list.
  addBar_->focusTitle();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window only hides, and ignoring the event keeps Qt from closing it; present() can show it
  // again with its state intact.
  if (keepRunning_) {
    hide();
    event->ignore();
    return;
  }
  event->accept();
  // Without keepRunning_, closing this window ends the whole program.
  QApplication::quit();
}

}  // namespace murvel::desktop
