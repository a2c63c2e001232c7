// The window's colours (the system's palette, or a light or dark one chosen in the settings) and
// the program's icon.
#pragma once

#include "desktop/presentation/DesktopSettings.h"

#include <QIcon>

namespace murvel::desktop {

/// Sets the application's palette for `theme`; `system` restores the platform's own.
void applyTheme(Theme theme);

/// The Murvel icon: the installed theme icon "murvel-desktop", else the one built in.
QIcon appIcon();

}  // namespace murvel::desktop
