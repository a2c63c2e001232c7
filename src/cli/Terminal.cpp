#include "cli/Terminal.h"

#include "cli/Exit.h"
#include "core/store/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace murvel::cli {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void noteSignal(int signal) { caughtSignal = signal; }

// While a question waits for its answer, the signals that would end the program only end the
// wait, so that the terminal can be put back before the program ends. They are blocked except
// inside ppoll, which unblocks them atomically: one that arrives at any moment ends the wait,
// never a read that has not begun yet. The earlier mask and handlers come back when this goes
// out of scope.
class InterruptibleWait {
 public:
  InterruptibleWait() {
    caughtSignal = 0;
    sigset_t ours;
    sigemptyset(&ours);
    for (const int s : signals_) sigaddset(&ours, s);
    ::pthread_sigmask(SIG_BLOCK, &ours, &savedMask_);
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &action, &saved_[i]);
  }
  ~InterruptibleWait() {
    ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);  // one that came meanwhile is only noted
    for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &saved_[i], nullptr);
  }
  InterruptibleWait(const InterruptibleWait&) = delete;
  InterruptibleWait& operator=(const InterruptibleWait&) = delete;

  // Returns once `fd` has input (or has ended); Interrupted when one of the signals came.
  void waitForInput(int fd) const {
    sigset_t during = savedMask_;
    for (const int s : signals_) sigdelset(&during, s);
    pollfd p{fd, POLLIN, 0};
    for (;;) {
      if (caughtSignal != 0) throw Interrupted(caughtSignal);
      const int ready = ::ppoll(&p, 1, nullptr, &during);
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot wait for input");
    }
  }

 private:
  static constexpr std::array<int, 3> signals_{SIGINT, SIGTERM, SIGHUP};
  sigset_t savedMask_{};
  std::array<struct sigaction, 3> saved_{};
};

// Typing is not shown on the terminal while this lives (the Enter key still moves to a new line).
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) throw std::system_error(errno, std::generic_category(), "tcgetattr");
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) throw std::system_error(errno, std::generic_category(), "tcsetattr");
  }
  ~EchoOff() { ::tcsetattr(fd_, TCSAFLUSH, &saved_); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
};

// One line from `fd`, byte by byte so that nothing after it is taken. Nothing at all when the
// input ends before any byte.
std::optional<std::string> readLine(int fd, const InterruptibleWait& wait) {
  std::string line;
  for (;;) {
    wait.waitForInput(fd);
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) throw std::system_error(errno, std::generic_category(), "cannot read the answer");
      continue;
    }
    if (n == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace

std::string ask(std::string_view prompt, Echo echo, std::string_view what, std::string_view hint) {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty) throw Failure("Нет терминала, чтобы спросить " + std::string(what) + ": " + std::string(hint));
  InterruptibleWait interruptible;
  std::optional<std::string> answer;
  {
    std::optional<EchoOff> quiet;
    if (echo == Echo::hidden) quiet.emplace(tty.get());
    writeAll(tty.get(), prompt, "cannot write to the terminal");
    answer = readLine(tty.get(), interruptible);
  }
  if (!answer) {
    writeAll(tty.get(), "\n", "cannot write to the terminal");
    throw Failure("Ввод закончился, ответа нет (" + std::string(what) + ").");
  }
  return *answer;
}

std::string readPasswordFromStdin() {
  InterruptibleWait interruptible;
  std::optional<std::string> line;
  {
    // Typed at a terminal rather than piped in, it is still not shown.
    std::optional<EchoOff> quiet;
    if (::isatty(STDIN_FILENO) == 1) quiet.emplace(STDIN_FILENO);
    line = readLine(STDIN_FILENO, interruptible);
  }
  if (!line) throw Failure("На стандартном вводе нет строки с паролем.");
  return *line;
}

}  // namespace murvel::cli
