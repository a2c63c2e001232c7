// The real server reads the system clock: with it standing at Tuesday 10 June 2025, 14:00 Moscow
// time (libfaketime), the moment reaches the stamps in the task file, the deadlines read from
// words and the texts. The tools' answers in detail are tested in-process (unit/TaskToolsTest).
#include <gtest/gtest.h>

#include "core/model/TaskGroups.h"
#include "support/TempDir.h"
#include "support/TimeZones.h"
#include "support/ToolSession.h"

namespace murvel::testing {
namespace {

TEST(PinnedClock, TheServersClockStampsAndReadsTasks) {
  if (const auto why = whyClockCannotBePinned()) GTEST_SKIP() << *why;
  TempDir dir;
  writeTaskFile(dir.path(), {.tasks = {}, .groups = TaskGroups::defaults()});
  ToolSession server(dir.path(), true);
  const Instant now = moscow(2025, 6, 10, 14, 0);

  const ToolResult added =
      server.call("add_task", {{"title", "Позвонить"}, {"list", "work"}, {"deadline", "завтра 15:00"}});
  const TaskItem task = readTaskFile(dir.path()).tasks.at(0);
  EXPECT_EQ(added, ok("Добавлено в «Работа»:\n• [" + task.id +
                      "] Позвонить  (поставлена 10 июн., 14:00)  ⏰ срок 11 июн., 15:00 — завтра"));
  EXPECT_EQ(iso(task.createdAt), iso(now));
  EXPECT_EQ(iso(task.deadline), iso(moscow(2025, 6, 11, 15, 0)));

  EXPECT_EQ(server.call("complete_task", {{"task", task.id}}),
            ok("Готово ✓ [" + task.id + "] Позвонить\nВ «Работа» осталось открытых: 0."));
  EXPECT_EQ(iso(readTaskFile(dir.path()).tasks.at(0).completedAt), iso(now));

  EXPECT_EQ(server.call("murvel_overview"), ok("Открытых задач: 0. Выполнено сегодня: 1.\n\n"
                                               "## Работа (work): открыто 0, выполнено 1\nОткрытых задач нет.\n\n"
                                               "## Личное (personal): открыто 0, выполнено 0\nОткрытых задач нет."));
}

}  // namespace
}  // namespace murvel::testing
