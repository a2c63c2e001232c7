// murvel_desktop: the desktop companion. Wiring only: one instance per user, the store on its
// worker thread, the folder watcher, the window, the shared side, the reminders as desktop
// notifications and, where the desktop has one, the tray icon.
#include "core/store/TaskRepository.h"
#include "desktop/presentation/DesktopSettings.h"
#include "desktop/presentation/FolderWatcher.h"
#include "desktop/presentation/TaskStore.h"
#include "desktop/widgets/AfterFirstFrame.h"
#include "desktop/widgets/DesktopReminders.h"
#include "desktop/shared/SharedSession.h"
#include "desktop/widgets/MainWindow.h"
#include "desktop/widgets/ProbeRun.h"
#include "desktop/widgets/SharedWindow.h"
#include "desktop/widgets/SingleInstance.h"
#include "desktop/widgets/Theme.h"
#include "desktop/widgets/TrayIcon.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <malloc.h>

#include <memory>

int main(int argc, char** argv) {
  using namespace murvel::desktop;
  // One malloc arena for every thread: the worker builds the snapshots that the UI thread keeps
  // and frees, and an arena of its own would hold the freed room of every read apart from the
  // main one. A window's few threads do not contend for it.
  ::mallopt(M_ARENA_MAX, 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Murvel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Murvel"));
  QApplication::setDesktopFileName(QStringLiteral("murvel-desktop"));

  SingleInstance instance;
  if (instance.raiseRunning()) return 0;

  DesktopSettings settings;
  applyTheme(settings.theme());

  TaskStore store(murvel::TaskRepository::defaultDirectory());
  FolderWatcher watcher(store.directory());
  QObject::connect(&watcher, &FolderWatcher::changed, &store, &TaskStore::reload);

  MainWindow window(store, settings);
  QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] { window.present(); });
  std::unique_ptr<TrayIcon> tray;
  armProbes(window, tray, instance);

  // Once the list is on screen: the icons, the tray (asking for it may take the session bus),
  // the shared side (the service on its own threads, its window and the "Друзья" menu) and the
  // reminders as desktop notifications. Until then closing the window quits.
  DesktopReminders reminders(store, window, settings);
  std::unique_ptr<SharedSession> shared;
  std::unique_ptr<SharedWindow> sharedWindow;
  afterFirstFrame(window, store, [&] {
    QApplication::setWindowIcon(appIcon());
    tray = std::make_unique<TrayIcon>(window, store.snapshot());
    const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    window.setKeepRunningWhenClosed(hasTray);
    QApplication::setQuitOnLastWindowClosed(!hasTray);
    if (hasTray) tray->show();
    shared = std::make_unique<SharedSession>(store.directory());
    sharedWindow = std::make_unique<SharedWindow>(*shared);
    addSharedMenu(window, *sharedWindow, *shared);
    shared->setNotifier([&reminders](const QString& title, const QString& body) { reminders.notify(title, body); });
    reminders.start();
  });

  window.show();
  return QApplication::exec();
}
