// The window and a real murvel_mcp change the same task file at the same time: nothing is lost,
// and the window shows the other side's changes as they land (through the folder watcher alone).
#include "desktop/DesktopTesting.h"
#include "desktop/presentation/FolderWatcher.h"
#include "desktop/presentation/TaskStore.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

#include <gtest/gtest.h>

#include <set>

namespace murvel::testing {
namespace {

std::set<std::string> shownTitles(const desktop::SnapshotPtr& snapshot, bool done) {
  std::set<std::string> titles;
  if (!snapshot) return titles;
  for (const desktop::GroupView& view : snapshot->groups)
    for (const desktop::TaskRow& row : done ? view.finished : view.open) titles.insert(row.item.title);
  return titles;
}

TEST(TwoWriters, WindowAndToolServerLoseNothingAndTheWindowSeesBoth) {
  const TempDir dir;
  ToolSession mcp(dir.path(), false);
  ASSERT_FALSE(mcp.call("add_task", {{"title", "Начало"}, {"list", "work"}}).isError);

  desktop::TaskStore store(dir.path());
  desktop::FolderWatcher watcher(store.directory());
  QObject::connect(&watcher, &desktop::FolderWatcher::changed, &store, &desktop::TaskStore::reload);
  ASSERT_TRUE(settle(store));
  EXPECT_EQ(shownTitles(store.snapshot(), false), std::set<std::string>{"Начало"});

  constexpr int kRounds = 15;
  std::set<std::string> open, done;
  for (int i = 0; i < kRounds; ++i) {
    // The window's requests are queued, not awaited: they run while the tool server writes.
    store.addTask(QString("Окно %1").arg(i), i % 2 ? "завтра" : "", "personal");
    const std::string mine = "Ассистент " + std::to_string(i);
    ASSERT_FALSE(mcp.call("add_task", {{"title", mine}, {"list", "work"}, {"deadline", "через 3 дня"}}).isError);
    if (i % 3 == 0) {
      ASSERT_FALSE(mcp.call("complete_task", {{"task", mine}}).isError);
      done.insert(mine);
    } else {
      open.insert(mine);
    }
    open.insert("Окно " + std::to_string(i));
    QTest::qWait(1);
  }
  ASSERT_TRUE(settle(store));
  // The window edits one of the assistant's tasks and completes another by id.
  std::string renamedId, completedId;
  for (const TaskItem& item : readTaskFile(dir.path()).tasks) {
    if (item.title == "Ассистент 1") renamedId = item.id;
    if (item.title == "Ассистент 2") completedId = item.id;
  }
  store.editTask(QString::fromStdString(renamedId), {.title = QString("Ассистент 1 (правка)"), .notes = {}, .deadline = {}, .groupId = {}});
  store.setDone(QString::fromStdString(completedId), true);
  ASSERT_FALSE(mcp.call("add_task", {{"title", "Последняя"}, {"list", "work"}}).isError);
  open.erase("Ассистент 1");
  open.insert("Ассистент 1 (правка)");
  open.erase("Ассистент 2");
  done.insert("Ассистент 2");
  open.insert("Начало");
  open.insert("Последняя");

  // On disk: every change of both sides.
  ASSERT_TRUE(settle(store));
  std::set<std::string> fileOpen, fileDone;
  for (const TaskItem& item : readTaskFile(dir.path()).tasks) (item.isDone ? fileDone : fileOpen).insert(item.title);
  EXPECT_EQ(fileOpen, open);
  EXPECT_EQ(fileDone, done);
  // On screen: the same, the tool server's last task included, without a request of the window.
  EXPECT_TRUE(waitUntil([&] { return shownTitles(store.snapshot(), false) == open; }));
  EXPECT_EQ(shownTitles(store.snapshot(), true), done);
}

}  // namespace
}  // namespace murvel::testing
