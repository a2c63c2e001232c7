// The work kept back at start: it runs once, after the first list is on screen, and a lock held
// elsewhere does not hold it back.
#include "core/store/FileLock.h"
#include "desktop/DesktopTesting.h"
#include "desktop/presentation/DesktopSettings.h"
#include "desktop/widgets/AfterFirstFrame.h"
#include "desktop/widgets/MainWindow.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace murvel::testing {
namespace {

class AfterFirstFrameTest : public ::testing::Test {
 protected:
  AfterFirstFrameTest() {
    writeTaskFile(dir.path(), {.tasks = {makeTask("aaaa", "Первая", TaskList::work, currentInstant()),
                                         makeTask("bbbb", "Вторая", TaskList::work, currentInstant())},
                               .groups = std::vector<TaskGroup>{{"work", "Работа", "briefcase.fill"}}});
    settings.setCurrentGroup("work");
  }

  /// Starts the store and the window as the program does; the work notes what was on screen.
  void start() {
    store = std::make_unique<desktop::TaskStore>(dir.path());
    window = std::make_unique<desktop::MainWindow>(*store, settings);
    desktop::afterFirstFrame(*window, *store, [this] {
      ++runs;
      rowsShown = window->taskModel().rowCount();
      hadSnapshot = store->snapshot() != nullptr;
    });
    window->show();
  }

  TempDir dir;
  desktop::DesktopSettings settings;
  std::unique_ptr<desktop::TaskStore> store;
  std::unique_ptr<desktop::MainWindow> window;
  int runs = 0;
  std::optional<int> rowsShown;
  bool hadSnapshot = false;
};

TEST_F(AfterFirstFrameTest, RunsOnceWhenTheFirstListIsOnScreen) {
  start();
  ASSERT_TRUE(waitUntil([&] { return runs > 0; }));
  EXPECT_EQ(rowsShown, 2);
  // Later snapshots and frames do not run it again.
  store->addTask("Третья", "", "work");
  ASSERT_TRUE(settle(*store));
  ASSERT_TRUE(waitUntil([&] { return window->taskModel().rowCount() == 3; }));
  QTest::qWait(50);
  EXPECT_EQ(runs, 1);
}

TEST_F(AfterFirstFrameTest, ALockHeldElsewhereDoesNotHoldItBack) {
  const FileLock other(dir / ".tasks.lock");
  ASSERT_TRUE(other.held());
  start();
  ASSERT_TRUE(waitUntil([&] { return runs > 0; }));
  EXPECT_FALSE(hadSnapshot);
  EXPECT_TRUE(store->isBusy());
}

}  // namespace
}  // namespace murvel::testing
