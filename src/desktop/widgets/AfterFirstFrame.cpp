// An event filter on the window that waits for the update that paints the first snapshot.
#include "desktop/widgets/AfterFirstFrame.h"

#include "desktop/widgets/MainWindow.h"

#include <QEvent>
#include <QTimer>

#include <chrono>

namespace murvel::desktop {

namespace {

class FirstFrame : public QObject {
 public:
  FirstFrame(MainWindow& window, TaskStore& store, std::function<void()> work)
      : QObject(&window), work_(std::move(work)) {
    window.installEventFilter(this);
    connect(&window, &MainWindow::shown, this, [this] { shown_ = true; }, Qt::SingleShotConnection);
    connect(&store, &TaskStore::idle, this, [this, &store] {
      if (!store.snapshot()) run();
    });
    connect(&store, &TaskStore::busyChanged, this, [this](bool busy) {
      if (busy) run();
    });
    // Whatever the platform does with a window that is not exposed, the work is not lost. The
    // timer goes with this object, so that it does not wake the program once the work is done.
    latest_.setSingleShot(true);
    connect(&latest_, &QTimer::timeout, this, [this] { run(); });
    latest_.start(std::chrono::seconds(3));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The update under way paints what `shown` put in the models; the work follows it.
    if (shown_ && event->type() == QEvent::UpdateRequest) run();
    return QObject::eventFilter(watched, event);
  }

 private:
  void run() {
    if (ran_) return;
    ran_ = true;
    latest_.stop();
    QTimer::singleShot(0, this, [this] {
      work_();
      deleteLater();
    });
  }

  std::function<void()> work_;
  QTimer latest_;
  bool shown_ = false, ran_ = false;
};

}  // namespace

void afterFirstFrame(MainWindow& window, TaskStore& store, std::function<void()> work) {
  new FirstFrame(window, store, std::move(work));
}

}  // namespace murvel::desktop
