// The tray menu: the next tasks due, most urgent first (overdue in bold), each opening the window
// at its task, and following the file.
#include "desktop/DesktopTesting.h"
#include "desktop/presentation/DesktopSettings.h"
#include "desktop/widgets/MainWindow.h"
#include "desktop/widgets/TrayIcon.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

#include <QMenu>
#include <gtest/gtest.h>

#include <chrono>

namespace murvel::testing {
namespace {

using std::chrono::hours;

// Times here count from the real clock, since the fixture's store is given none of its own.
// Offsets are therefore whole hours, far wider than a test's running time.
TaskItem dueTask(std::string id, std::string title, TaskList list, Instant deadline, bool done = false) {
  TaskItem task = makeTask(std::move(id), std::move(title), list, currentInstant() - hours(48));
  task.deadline = deadline;
  task.deadlineHasTime = true;
  task.isDone = done;
  if (done) task.completedAt = currentInstant();
  return task;
}

class TrayIconTest : public ::testing::Test {
 protected:
  // The members, the tray included, are built before this body runs. EXPECT is used because
  // gtest's ASSERT returns from the function, which a constructor does not allow.
  TrayIconTest() {
    window.show();
    EXPECT_TRUE(settle(store));
  }

  /// The menu's entries as they are when it opens: their texts and whether they are bold.
  std::vector<std::pair<std::string, bool>> entries() {
    // popup() returns at once, unlike exec(), and makes the menu emit aboutToShow, so anything
    // filled in at that signal is there to be read.
    tray.menu()->popup(QPoint(10, 10));
    std::vector<std::pair<std::string, bool>> shown;
    for (const QAction* action : tray.menu()->actions())
      if (!action->isSeparator()) shown.emplace_back(action->text().toStdString(), action->font().bold());
    tray.menu()->hide();
    return shown;
  }
  // Searches the menu as it stands, without opening it, so call entries() first. A prefix is
  // enough because the deadline follows the title; null means no such entry.
  QAction* entry(const std::string& prefix) {
    for (QAction* action : tray.menu()->actions())
      if (action->text().toStdString().starts_with(prefix)) return action;
    return nullptr;
  }

  // Of the four tasks two belong in the menu: "cccc" has no deadline and "dddd" is done, though
  // its deadline has passed too.
  static bool seed(const TempDir& dir) {
    const Instant now = currentInstant();
    writeTaskFile(dir.path(), {.tasks = {dueTask("aaaa", "Позже", TaskList::work, now + hours(30)),
                                         dueTask("bbbb", "Просрочена", TaskList::personal, now - hours(3)),
                                         makeTask("cccc", "Без срока", TaskList::work, now),
                                         dueTask("dddd", "Сделана", TaskList::work, now - hours(5), true)},
                               .groups = std::vector<TaskGroup>{{"work", "Работа", "briefcase.fill"},
                                                                {"personal", "Личное", "heart.fill"}}});
    return true;
  }

  // The order of these members matters, as they are built from top to bottom: the folder, the file
  // in it, the stored tab, then the store and the window that use them. The two bools exist to run
  // their initialisers at that point.
  TempDir dir;
  bool seeded_ = seed(dir);
  desktop::DesktopSettings settings;
  bool firstTab_ = (settings.setCurrentGroup("work"), true);
  desktop::TaskStore store{dir.path()};
  desktop::MainWindow window{store, settings};
  desktop::TrayIcon tray{window};
};

TEST_F(TrayIconTest, ListsTheNextTasksDueAndOpensTheWindowAtOne) {
  const auto shown = entries();
  // The entry for adding, two due tasks, the one for opening and the one for quitting; separators
  // are not counted.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], std::pair(std::string("Добавить задачу…"), false));
  EXPECT_TRUE(shown[1].first.starts_with("Просрочена — срок ")) << shown[1].first;
  EXPECT_TRUE(shown[1].first.ends_with("ПРОСРОЧЕНО")) << shown[1].first;
  EXPECT_TRUE(shown[1].second);
  EXPECT_TRUE(shown[2].first.starts_with("Позже — срок ")) << shown[2].first;
  EXPECT_FALSE(shown[2].second);
  EXPECT_EQ(shown[3].first, "Открыть Murvel");
  EXPECT_EQ(shown[4].first, "Выход");

  // The overdue task lives in the other tab: the window opens there, at the task.
  entries();
  QAction* overdue = entry("Просрочена");
  ASSERT_NE(overdue, nullptr);
  overdue->trigger();
  EXPECT_EQ(window.taskModel().groupId().toStdString(), "personal");
  EXPECT_EQ(window.taskView()->currentIndex().data(desktop::TaskListModel::IdRole).toString().toStdString(), "bbbb");
}

TEST_F(TrayIconTest, FollowsTheFile) {
  // Done through the store by id; the menu must then have one entry fewer, with the later task
  // moved up into first place.
  store.setDone("bbbb", true);
  ASSERT_TRUE(settle(store));
  const auto shown = entries();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(shown[1].first.starts_with("Позже — срок ")) << shown[1].first;
}

}  // namespace
}  // namespace murvel::testing
