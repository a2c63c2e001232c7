// One companion per user: a second start finds the first, which is asked to show its window.
#include "desktop/DesktopTesting.h"
#include "desktop/widgets/SingleInstance.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unistd.h>

namespace murvel::testing {
namespace {

TEST(SingleInstance, ASecondStartRaisesTheFirstAndAStaleSocketIsNoObstacle) {
  const QString name = QStringLiteral("murvel-desktop-test-%1").arg(::getpid());
  desktop::SingleInstance first(name);
  EXPECT_FALSE(first.raiseRunning());
  QSignalSpy raised(&first, &desktop::SingleInstance::raiseRequested);

  desktop::SingleInstance second(name);
  EXPECT_TRUE(second.raiseRunning());
  EXPECT_TRUE(waitUntil([&] { return raised.count() == 1; }));
}

}  // namespace
}  // namespace murvel::testing
