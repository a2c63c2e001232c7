/*
 * Runs a program on a pseudo-terminal made by forkpty and talks to it through the master side.
 * type writes there, while fill appends what the terminal shows to shown_, which waitFor searches
 * and readAll returns. Nothing is removed from shown_, so both give the output since the start. As
 * in Process, status_ records that the child was reaped.
 */
#include "PtyProcess.h"

#include "Process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace murvel::testing {

PtyProcess::PtyProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  std::vector<std::string> envStrings = environmentWith(env);
  std::vector<char*> envp, args;
  // The arrays are built before the fork, because allocating in the child of a threaded process
  // can block on a lock that another thread held.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
  if (pid_ == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(args[0], args.data(), envp.data());
    // execve returns only on failure. _Exit skips the exit handlers and stream buffers copied from
    // the parent, and wait then reports 127.
    std::_Exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  ::close(master_);
}

void PtyProcess::type(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write to terminal");
    }
    done += static_cast<std::size_t>(n);
  }
}

// False covers a timeout as well as a closed terminal; callers do not tell them apart, so waitFor
// returns nothing in both cases.
bool PtyProcess::fill(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::read(master_, chunk, sizeof chunk);
  if (n <= 0) return false;  // EIO once the child has closed the terminal
  shown_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> PtyProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search covers everything shown so far, so text that appeared before the call matches at
  // once.
  while (shown_.find(text) == std::string::npos) {
    if (!fill(deadline)) return std::nullopt;
  }
  return shown_;
}

std::string PtyProcess::readAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fill(deadline)) {
  }
  return shown_;
}

termios PtyProcess::settings() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) throw std::system_error(errno, std::generic_category(), "tcgetattr");
  return t;
}

int PtyProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return *status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      // Storing -1 keeps the destructor from signalling a pid that was just reaped.
      status_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace murvel::testing
