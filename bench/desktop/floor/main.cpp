// The floor of the desktop benchmark: the least a Qt 6 Widgets program costs on this machine, one
// empty window shown. Prints "shown <monotonic ns> 0" after its first paint, then quits, or with
// MURVEL_FLOOR_STAY set stays open (for its memory and idle wake-ups to be measured).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (shown_) return;
    shown_ = true;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("shown %lld 0\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    std::fflush(stdout);
    if (!qEnvironmentVariableIsSet("MURVEL_FLOOR_STAY")) QTimer::singleShot(0, qApp, &QApplication::quit);
  }

 private:
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Window window;
  window.resize(560, 640);
  window.show();
  return QApplication::exec();
}
