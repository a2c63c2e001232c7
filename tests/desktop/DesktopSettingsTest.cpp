// The settings file and the autostart entry in the XDG config folder.
#include "desktop/presentation/DesktopSettings.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>

namespace murvel::testing {
namespace {

TEST(DesktopSettings, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  const TempDir config;
  // The variable must already be set, as the desktop tests' main does, because std::string cannot
  // be built from a null pointer. The old value goes back at the end, so later tests keep the
  // run's shared folder.
  const std::string before = std::getenv("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  {
    // The block ends this object before a second one reads the settings, so the checks after it
    // see what was saved and not what the first held in memory.
    desktop::DesktopSettings settings;
    EXPECT_EQ(desktop::DesktopSettings::autostartPath().toStdString(),
              (config.path() / "autostart/murvel-desktop.desktop").string());
    EXPECT_FALSE(settings.startsAtLogin());
    ASSERT_TRUE(settings.setStartsAtLogin(true, "/opt/murvel/bin/murvel_desktop"));
    EXPECT_TRUE(settings.startsAtLogin());
    const std::string entry = readFile(config.path() / "autostart/murvel-desktop.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"/opt/murvel/bin/murvel_desktop\"\n"), std::string::npos) << entry;
    ASSERT_TRUE(settings.setStartsAtLogin(false, {}));
    EXPECT_FALSE(settings.startsAtLogin());

    EXPECT_EQ(settings.reminders(), desktop::ReminderSettings{});  // 15 minutes before, 09:00
    settings.setTheme(desktop::Theme::dark);
    settings.setCurrentGroup("personal");
    // An absent lead time is a choice of its own: it must come back empty, not as the default 15.
    // The morning time counts minutes from midnight, so 8 * 60 = 480 is 08:00.
    settings.setReminders({.leadMinutes = std::nullopt, .morningMinute = 8 * 60});
  }
  const desktop::DesktopSettings again;
  EXPECT_EQ(again.theme(), desktop::Theme::dark);
  EXPECT_EQ(again.currentGroup().toStdString(), "personal");
  EXPECT_EQ(again.reminders(), (desktop::ReminderSettings{.leadMinutes = std::nullopt, .morningMinute = 8 * 60}));
  EXPECT_TRUE(QFile::exists(QString::fromStdString((config.path() / "Murvel/desktop.ini").string())));
  ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
}

}  // namespace
}  // namespace murvel::testing
