// murvel_desktop: the desktop companion. Wiring only: one instance per user, the store on its
// worker thread, the folder watcher, the window and, where the desktop has one, the tray icon,
// and the reminders as desktop notifications.
#include "core/store/TaskRepository.h"
#include "desktop/presentation/DesktopSettings.h"
#include "desktop/presentation/FolderWatcher.h"
#include "desktop/presentation/TaskStore.h"
#include "desktop/widgets/DesktopReminders.h"
#include "desktop/widgets/MainWindow.h"
#include "desktop/widgets/ProbeRun.h"
#include "desktop/widgets/SingleInstance.h"
#include "desktop/widgets/Theme.h"
#include "desktop/widgets/TrayIcon.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
  using namespace murvel::desktop;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Murvel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Murvel"));
  QApplication::setDesktopFileName(QStringLiteral("murvel-desktop"));

  SingleInstance instance;
  if (instance.raiseRunning()) return 0;

  DesktopSettings settings;
  applyTheme(settings.theme());
  QApplication::setWindowIcon(appIcon());

  TaskStore store(murvel::TaskRepository::defaultDirectory());
  FolderWatcher watcher(store.directory());
  QObject::connect(&watcher, &FolderWatcher::changed, &store, &TaskStore::reload);

  MainWindow window(store, settings);
  TrayIcon tray(window);
  const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
  window.setKeepRunningWhenClosed(hasTray);
  QApplication::setQuitOnLastWindowClosed(!hasTray);
  if (hasTray) tray.show();
  QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] { window.present(); });
  armProbes(window, tray);

  DesktopReminders reminders(store, window, settings);
  QTimer::singleShot(0, &reminders, &DesktopReminders::start);

  window.show();
  return QApplication::exec();
}
