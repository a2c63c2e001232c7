// The window's colours (the system's palette, or a light or dark one chosen in the settings) and
// the program's icon.
#pragma once

#include "desktop/presentation/DesktopSettings.h"

#include <QColor>
#include <QIcon>
#include <QPalette>

namespace murvel::desktop {

/// Sets the application's palette for `theme`; `system` restores the platform's own.
void applyTheme(Theme theme);

/// The colour of what needs attention (an overdue deadline, a refused phrase): red, lighter on a
/// dark background.
QColor alarmColour(const QPalette& palette);

/// Whether `palette` is a dark one (light text on a dark base).
bool isDark(const QPalette& palette);

/// The Murvel icon: the installed theme icon "murvel-desktop", else the one built in.
QIcon appIcon();

}  // namespace murvel::desktop
