// Screenshots and timing marks for the tests and benchmarks.
#include "desktop/widgets/ProbeRun.h"

#include "desktop/widgets/AddBar.h"
#include "desktop/widgets/MainWindow.h"
#include "desktop/widgets/SingleInstance.h"
#include "desktop/widgets/TrayIcon.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace murvel::desktop {

namespace {

// Reads the system's monotonic clock, which setting the time of day does not move. The seconds are
// widened before the multiplication so that it runs in 64 bits: 2 s and 5 ns give 2000000005.
long long monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::size_t taskCount(const Snapshot& snapshot) {
  std::size_t count = 0;
  for (const GroupView& view : snapshot.groups) count += view.open.size() + view.finished.size();
  return count;
}

// Each picture is taken in a later timer step, so the event loop can first handle the text or menu
// set just before. The window is every timer's context, so its destruction stops the chain; `tray`
// is held by reference and must outlive it.
void takeScreenshots(MainWindow& window, TrayIcon& tray, const QString& dir) {
  QDir().mkpath(dir);
  window.grab().save(dir + QStringLiteral("/window.png"));
  window.addBar()->titleEdit()->setText(QStringLiteral("Позвонить в банк"));
  window.addBar()->deadlineEdit()->setText(QStringLiteral("завтра 15:00"));
  window.addBar()->deadlineEdit()->setFocus();
  QTimer::singleShot(50, &window, [&window, &tray, dir] {
    window.addBar()->grab().save(dir + QStringLiteral("/addbar.png"));
    window.addBar()->deadlineEdit()->setText(QStringLiteral("когда-нибудь потом"));
    QTimer::singleShot(50, &window, [&window, &tray, dir] {
      window.addBar()->grab().save(dir + QStringLiteral("/addbar-refused.png"));
      // popup() returns at once, so the timer below gets started; exec() would wait here until the
      // menu closed.
      tray.menu()->popup(window.mapToGlobal(QPoint(40, 40)));
      QTimer::singleShot(100, &window, [&window, &tray, dir] {
        tray.menu()->grab().save(dir + QStringLiteral("/tray.png"));
        tray.menu()->hide();
        // The file menu, for its check box ("Запускать при входе").
        QMenu* file = window.menuBar()->actions().constFirst()->menu();
        file->popup(window.mapToGlobal(QPoint(0, window.menuBar()->height())));
        QTimer::singleShot(100, &window, [file, dir] {
          file->grab().save(dir + QStringLiteral("/menu.png"));
          // Quitting belongs to the last step, when the other pictures are already saved.
          QApplication::quit();
        });
      });
    });
  });
}

// The tray is made just after the first frame; the screenshots wait for it.
void takeScreenshotsOnceReady(MainWindow& window, const std::unique_ptr<TrayIcon>& tray, const QString& dir) {
  // Looks again every 50 ms. The lambda refers to the caller's unique_ptr itself, so a tray made
  // later is seen; `dir` is copied because this call returns first.
  if (!tray) {
    QTimer::singleShot(50, &window, [&window, &tray, dir] { takeScreenshotsOnceReady(window, tray, dir); });
    return;
  }
  takeScreenshots(window, *tray, dir);
}

}  // namespace

void armProbes(MainWindow& window, const std::unique_ptr<TrayIcon>& tray, SingleInstance& instance) {
  const QString screenshots = qEnvironmentVariable("MURVEL_DESKTOP_SCREENSHOT");
  const bool probe = qEnvironmentVariableIsSet("MURVEL_DESKTOP_PROBE");
  const bool exitWhenShown = qEnvironmentVariableIsSet("MURVEL_DESKTOP_EXIT_WHEN_SHOWN");
  // An empty screenshot path counts as not set, while the other two variables count as soon as
  // they exist, even with the value 0.
  if (screenshots.isEmpty() && !probe && !exitWhenShown) return;
  if (probe) {
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [] {
      std::printf("raised %lld\n", monotonicNs());
      // Output to a pipe is normally buffered in blocks; the flush lets a reader see the mark
      // straight away.
      std::fflush(stdout);
    });
  }

  QObject::connect(&window, &MainWindow::shown, &window, [&window, &tray, screenshots, probe, exitWhenShown](
                                                             const SnapshotPtr& snapshot) {
    // The mark is printed after the frame that shows the snapshot has been painted.
    window.repaint();
    if (probe || exitWhenShown) {
      std::printf("shown %lld %zu\n", monotonicNs(), taskCount(*snapshot));
      std::fflush(stdout);
    }
    // The zero timer fires from the event loop, so the quit also works when the first snapshot
    // arrives before the loop runs.
    if (exitWhenShown) QTimer::singleShot(0, qApp, &QApplication::quit);
    // `shown` can come many times; the flag lets only the first one start the screenshots.
    static bool shot = false;
    if (!screenshots.isEmpty() && !shot) {
      shot = true;
      QTimer::singleShot(200, &window, [&window, &tray, screenshots] { takeScreenshotsOnceReady(window, tray, screenshots); });
    }
  });
}

}  // namespace murvel::desktop
