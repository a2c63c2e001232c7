// One companion per user: a second start finds the first, which is asked to show its window.
#include "desktop/DesktopTesting.h"
#include "desktop/widgets/SingleInstance.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace murvel::testing {
namespace {

// What a crashed instance leaves behind: a socket file nobody listens on.
void leaveStaleSocket(const std::filesystem::path& path) {
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
}

TEST(SingleInstance, ASecondStartRaisesTheFirstAndAStaleSocketIsNoObstacle) {
  const TempDir dir;
  const std::filesystem::path path = dir / "murvel-desktop.socket";
  leaveStaleSocket(path);
  const QString name = QString::fromStdString(path.string());
  {
    desktop::SingleInstance first(name);
    EXPECT_FALSE(first.raiseRunning());
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    QSignalSpy raised(&first, &desktop::SingleInstance::raiseRequested);

    for (int start = 1; start <= 2; ++start) {
      desktop::SingleInstance later(name);
      EXPECT_TRUE(later.raiseRunning());
      EXPECT_TRUE(waitUntil([&] { return raised.count() == start; }));
    }
  }
  // The first one took its socket with it: the next start is the one that listens.
  EXPECT_FALSE(std::filesystem::exists(path));
  desktop::SingleInstance next(name);
  EXPECT_FALSE(next.raiseRunning());
}

// The real program: a second start with the same runtime folder raises the first and ends well.
TEST(SingleInstance, TheProgramStartedTwiceRaisesTheFirstWindow) {
  const TempDir dir;
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("MURVEL_DESKTOP_PROBE"), QStringLiteral("1"));
  for (const auto& [variable, folder] : {std::pair{"MURVEL_DATA_DIR", "data"}, {"XDG_RUNTIME_DIR", "runtime"},
                                         {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"}}) {
    env.insert(QString::fromLatin1(variable), QString::fromStdString((dir / folder).string()));
  }
  const auto start = [&](QProcess& process) {
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MURVEL_DESKTOP_BINARY), {});
    return process.waitForStarted();
  };
  const auto printed = [](QProcess& process, const QByteArray& word) {
    bool found = false;
    waitUntil([&] {
      while (!found && process.canReadLine()) found = process.readLine().startsWith(word);
      return found || process.state() == QProcess::NotRunning;
    });
    return found;
  };

  QProcess first;
  ASSERT_TRUE(start(first));
  ASSERT_TRUE(printed(first, "shown"));
  QProcess second;
  ASSERT_TRUE(start(second));
  ASSERT_TRUE(second.waitForFinished(20'000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(printed(first, "raised"));
  first.terminate();
  EXPECT_TRUE(first.waitForFinished(20'000));
}

}  // namespace
}  // namespace murvel::testing
