// The window driven as a person drives it (QTest keys and clicks, drops on a tab, the dialogs'
// own fields), with the task file read back after every step.
#include "core/store/FileLock.h"
#include "desktop/DesktopTesting.h"
#include "desktop/presentation/DesktopSettings.h"
#include "desktop/widgets/AddBar.h"
#include "desktop/widgets/GroupTabBar.h"
#include "desktop/widgets/MainWindow.h"
#include "desktop/widgets/TaskEditDialog.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

#include <QDropEvent>
#include <QInputDialog>
#include <QMimeData>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace murvel::testing {
namespace {

using desktop::TaskListModel;

// A real window over a real store in a temporary folder. The members depend on their order: the
// folder is filled and the tab chosen before the store and window are built, and destruction runs
// backwards, so the window goes before the store it refers to and the store before its folder.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    window.show();
    // The first read must be answered before a test looks for rows. These are EXPECT checks
    // because GoogleTest's ASSERT macros return from the function, which a constructor does not
    // allow.
    EXPECT_TRUE(settle(store));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  TaskFile file() const { return readTaskFile(dir.path()); }
  // The result points into file_, which the next call overwrites, so copy the task to keep it
  // longer. Null means that the file has no task with this id.
  const TaskItem* stored(const std::string& id) const {
    file_ = file();
    const auto found = std::find_if(file_.tasks.begin(), file_.tasks.end(), [&](const TaskItem& t) { return t.id == id; });
    return found == file_.tasks.end() ? nullptr : &*found;
  }
  void select(const QString& id) {
    // rowOf gives -1 for a task the current tab does not list. A failed ASSERT here leaves this
    // helper but not the test that called it.
    const int row = window.taskModel().rowOf(id);
    ASSERT_GE(row, 0) << id.toStdString();
    window.taskView()->setCurrentIndex(window.taskModel().index(row));
    window.taskView()->setFocus();
  }
  /// The text field of the dialog the last action opened, filled and accepted.
  void answerTextDialog(const QString& text) {
    QInputDialog* dialog = nullptr;
    // The lambda sets dialog anew on each poll, so a successful wait leaves it pointing at the
    // visible one. This relies on the action returning while its dialog is still open.
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<QInputDialog*>()) && dialog->isVisible(); }));
    dialog->setTextValue(text);
    dialog->accept();
    ASSERT_TRUE(settle(store));
  }
  std::string status() const { return window.statusBar()->currentMessage().toStdString(); }
  std::vector<std::string> groupTitles() const {
    std::vector<std::string> titles;
    // value_or returns a vector of its own, which the loop keeps alive after the temporary
    // TaskFile is gone. A file without groups gives no titles.
    for (const TaskGroup& group : file().groups.value_or(std::vector<TaskGroup>{})) titles.push_back(group.title);
    return titles;
  }

  /// Two tasks in «Работа», none in «Личное».
  static bool seed(const TempDir& dir) {
    // The order of the groups fixes the tab numbers used in the tests: «Работа» is tab 0 and
    // «Личное» is tab 1.
    writeTaskFile(dir.path(), {.tasks = {makeTask("aaaa", "Первая", TaskList::work, currentInstant()),
                                         makeTask("bbbb", "Вторая", TaskList::work, currentInstant())},
                               .groups = std::vector<TaskGroup>{{"work", "Работа", "briefcase.fill"},
                                                                {"personal", "Личное", "heart.fill"}}});
    // The value carries no news; it lets a member initialiser run this step at the right moment.
    return true;
  }

  TempDir dir;
  bool seeded_ = seed(dir);  // before the store reads the file
  desktop::DesktopSettings settings;
  bool firstTab_ = (settings.setCurrentGroup("work"), true);  // the tab an earlier test left is no concern here
  desktop::TaskStore store{dir.path()};
  desktop::MainWindow window{store, settings};
  // Mutable so that the const stored() can keep the file its returned pointer refers to.
  mutable TaskFile file_;
};

TEST_F(MainWindowTest, AddWithAPhraseThenCompleteReopenEditAndMove) {
  // Add: the preview shows what the phrase means before Enter.
  desktop::AddBar& bar = *window.addBar();
  bar.titleEdit()->insert(QString::fromUtf8("Купить хлеб"));  // typed (QTest types ASCII only)
  bar.deadlineEdit()->insert(QString::fromUtf8("послезавтра в 9:30"));  // typed (QTest types ASCII only)
  EXPECT_TRUE(bar.preview()->text().startsWith("срок ")) << bar.preview()->text().toStdString();
  QTest::keyClick(bar.deadlineEdit(), Qt::Key_Return);
  ASSERT_TRUE(settle(store));
  std::vector<TaskItem> tasks = file().tasks;
  ASSERT_EQ(tasks.size(), 3u);
  // The new task is expected last, after the two seeded ones. It is a copy, since its id is needed
  // through the rest of the test.
  const TaskItem added = tasks.back();
  EXPECT_EQ(added.title, "Купить хлеб");
  EXPECT_EQ(added.list, TaskList::work);
  EXPECT_TRUE(added.hasDeadlineTime());
  EXPECT_TRUE(bar.titleEdit()->text().isEmpty());
  const QString id = QString::fromStdString(added.id);
  EXPECT_GE(window.taskModel().rowOf(id), 0);

  // Complete and reopen with the space bar.
  select(id);
  QTest::keyClick(window.taskView(), Qt::Key_Space);
  ASSERT_TRUE(settle(store));
  ASSERT_NE(stored(added.id), nullptr);
  EXPECT_TRUE(stored(added.id)->isDone);
  EXPECT_TRUE(window.taskModel().task(window.taskModel().rowOf(id)).item.isDone);
  // The row is looked up again by id, so the test does not depend on where a completed task is
  // listed.
  select(id);
  QTest::keyClick(window.taskView(), Qt::Key_Space);
  ASSERT_TRUE(settle(store));
  EXPECT_FALSE(stored(added.id)->isDone);

  // Edit every field in the form (F2); an empty deadline clears it.
  select(id);
  QTest::keyClick(window.taskView(), Qt::Key_F2);
  desktop::TaskEditDialog* form = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (form = window.findChild<desktop::TaskEditDialog*>()) != nullptr; }));
  form->titleEdit()->setText("Купить хлеб и молоко");
  form->notesEdit()->setPlainText("В магазине у дома");
  form->deadlineEdit()->clear();
  // The group is found by its id, so the order of the box's entries does not matter.
  form->groupBox()->setCurrentIndex(form->groupBox()->findData("personal"));
  form->accept();
  ASSERT_TRUE(settle(store));
  const TaskItem edited = *stored(added.id);
  EXPECT_EQ(edited.title, "Купить хлеб и молоко");
  EXPECT_EQ(edited.notes, "В магазине у дома");
  EXPECT_FALSE(edited.deadline);
  EXPECT_EQ(edited.list, TaskList::personal);

  // Drag a task of «Работа» onto the «Личное» tab.
  window.tabBar()->setCurrentIndex(0);
  const int row = window.taskModel().rowOf("aaaa");
  ASSERT_GE(row, 0);
  // The model makes the same data a real drag would carry. The caller owns it, and the events
  // below hold a bare pointer, so it has to outlive them.
  std::unique_ptr<QMimeData> mime(window.taskModel().mimeData({window.taskModel().index(row)}));
  const QPoint target = window.tabBar()->tabRect(1).center();
  QDragEnterEvent enter(target, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.tabBar(), &enter);
  // In a real drag Qt delivers the drop only to a widget that accepted the drag. Events sent by
  // hand skip that condition, so acceptance is checked for the enter and the move.
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(target, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.tabBar(), &move);
  EXPECT_TRUE(move.isAccepted());
  QDropEvent drop(target, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.tabBar(), &drop);
  ASSERT_TRUE(settle(store));
  EXPECT_EQ(stored("aaaa")->list, TaskList::personal);
  EXPECT_EQ(window.taskModel().rowOf("aaaa"), -1);
  // Two tasks: the one moved through the form above and "aaaa", as the tab began empty.
  EXPECT_EQ(window.tabBar()->tabText(1).toStdString(), "Личное (2)");
}

TEST_F(MainWindowTest, DeleteThenUndoPutsTheSameTaskBackInItsPlace) {
  const TaskFile before = file();
  select("aaaa");
  QTest::keyClick(window.taskView(), Qt::Key_Delete);
  ASSERT_TRUE(settle(store));
  EXPECT_EQ(stored("aaaa"), nullptr);
  EXPECT_EQ(status(), "Удалено: [aaaa] Первая");
  EXPECT_EQ(window.taskModel().rowOf("aaaa"), -1);

  QTest::keyClick(window.taskView(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(settle(store));
  // Comparing the whole lists covers the order and the compared fields of the tasks, not just that
  // the id is back.
  EXPECT_EQ(file().tasks, before.tasks);
  EXPECT_GE(window.taskModel().rowOf("aaaa"), 0);
  EXPECT_FALSE(window.action("undo")->isEnabled());
}

TEST_F(MainWindowTest, GroupsAddRenameDeleteWithTheToolsRefusals) {
  struct Step {
    const char* action;
    const char* answer;  // the dialog's text; nullptr: the action asks nothing
    int tab;             // the tab current when the action runs
    std::vector<std::string> groups;
    const char* status;
  };
  // The steps share one store, so each starts from the groups the previous one left, and a row
  // cannot be moved alone. Refusals leave the list as it was: " дача " matches «Дача» once spaces
  // and case are ignored, and "   " counts as empty.
  const std::vector<Step> steps = {
      {"addGroup", "Дача", 0, {"Работа", "Личное", "Дача"}, "Группа создана: «Дача»"},
      {"addGroup", " дача ", 0, {"Работа", "Личное", "Дача"}, "Группа «дача» уже есть."},
      {"renameGroup", "Загород", 2, {"Работа", "Личное", "Загород"}, "Группа переименована: «Загород»"},
      {"renameGroup", "   ", 2, {"Работа", "Личное", "Загород"}, "Название не может быть пустым."},
      {"deleteGroup", nullptr, 0, {"Работа", "Личное", "Загород"},
       "В группе «Работа» есть задачи (2). Сначала перенесите или удалите их."},
      {"deleteGroup", nullptr, 2, {"Работа", "Личное"}, "Группа удалена: «Загород»"},
      {"deleteGroup", nullptr, 1, {"Работа"}, "Группа удалена: «Личное»"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.action) + " " + (step.answer ? step.answer : ""));
    window.tabBar()->setCurrentIndex(step.tab);
    window.action(step.action)->trigger();
    if (step.answer) answerTextDialog(QString::fromUtf8(step.answer));
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(groupTitles(), step.groups);
    EXPECT_TRUE(status().starts_with(step.status)) << status();
    EXPECT_EQ(window.tabBar()->count(), static_cast<int>(step.groups.size()));
  }
  // The last group stays, even once it is empty.
  for (const char* id : {"aaaa", "bbbb"}) store.removeTask(id);
  window.action("deleteGroup")->trigger();
  ASSERT_TRUE(settle(store));
  EXPECT_EQ(groupTitles(), std::vector<std::string>{"Работа"});
  EXPECT_EQ(status(), "Последнюю группу удалить нельзя.");
}

TEST_F(MainWindowTest, ARefusedDeadlineIsNotAddedAndFilterFindsTasks) {
  desktop::AddBar& bar = *window.addBar();
  bar.titleEdit()->insert(QString::fromUtf8("Что-то"));  // typed (QTest types ASCII only)
  bar.deadlineEdit()->insert(QString::fromUtf8("когда рак на горе свистнет"));  // typed (QTest types ASCII only)
  EXPECT_EQ(bar.preview()->text().toStdString(),
            "Не понял срок «когда рак на горе свистнет». Примеры: «завтра», «2026-12-10 15:00», «10.12».");
  QTest::keyClick(bar.deadlineEdit(), Qt::Key_Return);
  ASSERT_TRUE(settle(store));
  EXPECT_EQ(file().tasks.size(), 2u);

  window.taskView()->setFocus();
  QTest::keyClick(window.taskView(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(window.filterEdit()->isVisible());
  // The lower-case "втор" matches «Вторая», so case is ignored and "bbbb" is left. Escape then
  // drops the filter and both rows return.
  window.filterEdit()->insert(QString::fromUtf8("втор"));  // typed (QTest types ASCII only)
  ASSERT_EQ(window.taskModel().rowCount(), 1);
  EXPECT_EQ(window.taskModel().index(0).data(TaskListModel::IdRole).toString(), "bbbb");
  QTest::keyClick(window.filterEdit(), Qt::Key_Escape);
  EXPECT_EQ(window.taskModel().rowCount(), 2);
}

TEST_F(MainWindowTest, ALockHeldElsewhereShowsBusyWhileTheWindowKeepsWorking) {
  {
    const FileLock other(dir / ".tasks.lock");
    ASSERT_TRUE(other.held());
    store.addTask("Пока файл занят", "", "work");
    // The UI thread runs events all along: the window is not frozen.
    ASSERT_TRUE(waitUntil([&] { return store.isBusy(); }));
    EXPECT_TRUE(window.busyLabel()->isVisible());
    EXPECT_EQ(window.busyLabel()->text().toStdString(), "занято");
    // Filtering works on the list already loaded, so it needs no lock and answers at once while
    // the added task is still waiting.
    window.filterEdit()->setText("втор");
    EXPECT_EQ(window.taskModel().rowCount(), 1);
    EXPECT_EQ(file().tasks.size(), 2u);
  }
  // The lock went with the block above, so the waiting change can now land: two seeded tasks and
  // one added make three.
  ASSERT_TRUE(settle(store));
  EXPECT_FALSE(store.isBusy());
  EXPECT_FALSE(window.busyLabel()->isVisible());
  EXPECT_EQ(file().tasks.size(), 3u);
}

// Quitting while another program keeps the lock: a read is left behind (no call can stop its
// wait), but a change the person asked for is waited for and lands once the lock comes free.
TEST(TaskStoreEnd, LeavesAReadBehindButWaitsForAChange) {
  const TempDir dir;
  auto store = std::make_unique<desktop::TaskStore>(dir.path());
  // The first read must finish before the lock is taken, or the wait below would be for that read
  // and not for the one relabel() asks for.
  ASSERT_TRUE(settle(*store));
  {
    const FileLock other(dir / ".tasks.lock");
    ASSERT_TRUE(other.held());
    store->relabel();
    ASSERT_TRUE(waitUntil([&] { return store->isBusy(); }));
    // This thread holds the lock until the block ends, so a destructor that waited for the read
    // would never get it and the test would hang here.
    store.reset();  // returns while the lock is still held
  }

  store = std::make_unique<desktop::TaskStore>(dir.path());
  ASSERT_TRUE(settle(*store));
  // Held by pointer so that the other thread can release the lock with reset() while this one is
  // inside the store's destructor.
  auto other = std::make_unique<FileLock>(dir / ".tasks.lock");
  ASSERT_TRUE(other->held());
  store->addTask("Пока файл занят", "", "work");
  ASSERT_TRUE(waitUntil([&] { return store->isBusy(); }));
  std::atomic<bool> released = false;
  std::thread releaser([&] {
    // Half a second more than kQuitWait, so a store that gave up on the change after that time
    // would return before the release and leave the flag false.
    std::this_thread::sleep_for(desktop::TaskStore::kQuitWait + std::chrono::milliseconds(500));
    // The flag is set before the lock goes. In the other order the destructor could finish between
    // the two steps and the check would read false.
    released = true;
    other.reset();
  });
  store.reset();
  EXPECT_TRUE(released);
  releaser.join();
  const auto tasks = readTaskFile(dir.path()).tasks;
  // This folder was never seeded, so the one task is the change that waited.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].title, "Пока файл занят");
}

TEST_F(MainWindowTest, ExportWritesTheToolsTexts) {
  for (const bool json : {false, true}) {
    const std::filesystem::path path = dir / (json ? "out.json" : "out.md");
    store.exportTo(QString::fromStdString(path.string()), json);
    ASSERT_TRUE(settle(store));
    const std::string text = readFile(path);
    // For JSON the check is just the opening brace. For Markdown it runs from the title through
    // the first group to the first task with its id.
    EXPECT_TRUE(text.starts_with(json ? "{" : "# Задачи Murvel\n\n## Работа\n\n- [ ] **Первая** `aaaa`")) << text;
  }
}

}  // namespace
}  // namespace murvel::testing
