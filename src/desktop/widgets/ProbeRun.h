// Test-only runs of the real program, chosen by hidden environment variables:
//   MURVEL_DESKTOP_SCREENSHOT=<dir>  writes window.png, addbar.png, tray.png and menu.png once the
//                                    tasks are shown, then quits;
//   MURVEL_DESKTOP_PROBE=1           prints "shown <monotonic ns> <task count>" each time a
//                                    snapshot is painted (the benchmarks read it) and
//                                    "raised <monotonic ns>" each time a later start raised
//                                    the window;
//   MURVEL_DESKTOP_EXIT_WHEN_SHOWN=1 quits after the first painted snapshot.
#pragma once

#include <memory>

namespace murvel::desktop {

class MainWindow;
class SingleInstance;
class TrayIcon;

/// Arms what the environment asks for; does nothing without those variables. `tray` is the tray
/// icon once it is made (the screenshots are taken after that); `instance` is armed after the
/// window's own answer to it.
void armProbes(MainWindow& window, const std::unique_ptr<TrayIcon>& tray, SingleInstance& instance);

}  // namespace murvel::desktop
