// A child process on its own pseudo-terminal, as a person at a terminal runs it: the terminal is
// its controlling terminal and its stdin, stdout and stderr.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvel::testing {

class PtyProcess {
 public:
  /// Starts `argv[0]` with `argv`; `env` is laid over the test's own environment (an empty
  /// value removes a variable).
  PtyProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {});
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  /// Types bytes at the terminal (control characters such as "\x03" act as keys do).
  void type(const std::string& bytes);
  /// Reads what the terminal shows until `text` appears; everything read so far, or nothing
  /// when the time runs out first.
  std::optional<std::string> waitFor(const std::string& text,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// Everything the terminal showed until the child ended.
  std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// The terminal's current settings.
  termios settings() const;
  /// Waits for the child; its exit status, or 128 + signal number.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int master_ = -1;
  std::string shown_;
  std::optional<int> status_;
};

}  // namespace murvel::testing
