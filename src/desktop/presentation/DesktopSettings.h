// The companion's settings, kept in the XDG config folder ($XDG_CONFIG_HOME/Murvel/desktop.ini),
// and the "Запускать при входе" autostart entry ($XDG_CONFIG_HOME/autostart).
#pragma once

#include "desktop/reminders/ReminderPlan.h"

#include <QSettings>
#include <QString>

namespace murvel::desktop {

/// The colours the window uses.
enum class Theme { system, light, dark };

class DesktopSettings {
 public:
  DesktopSettings();

  Theme theme() const;
  void setTheme(Theme theme);

  /// The tab last shown; empty at first.
  QString currentGroup() const;
  void setCurrentGroup(const QString& groupId);

  /// When reminders come: minutes before a timed deadline (none: off; 15 at first) and the
  /// morning time for deadlines without a time (09:00 at first).
  ReminderSettings reminders() const;
  void setReminders(const ReminderSettings& reminders);

  /// Whether the autostart entry exists.
  bool startsAtLogin() const;
  /// Writes the autostart entry (a copy of the launcher that runs `program`) or removes it;
  /// false when the file could not be written or removed.
  bool setStartsAtLogin(bool enabled, const QString& program);

  /// $XDG_CONFIG_HOME/autostart/murvel-desktop.desktop.
  static QString autostartPath();

 private:
  QSettings settings_;
};

}  // namespace murvel::desktop
