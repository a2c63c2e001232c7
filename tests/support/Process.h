// A child process for end-to-end tests: started with its own environment, fed on stdin, read
// line by line from stdout with a time limit, stderr collected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvel::testing {

class Process {
 public:
  /// Starts `argv[0]` with `argv`. The environment is the test's own, with `env` laid over it
  /// (an empty value removes a variable).
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  /// Resident memory (VmRSS) in KiB, from /proc; -1 once the process is gone.
  long residentKiB() const;

  void write(const std::string& bytes);
  /// Writes text plus "\n".
  void writeLine(const std::string& line) { write(line + "\n"); }
  /// Closes the child's stdin (end of input).
  void closeStdin();

  /// The next stdout line without its "\n"; nothing when the time runs out or stdout ends.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// The same for stderr.
  std::optional<std::string> readErrLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// Everything left on stdout until the child closes it.
  std::string readAllStdout(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// Everything on stderr until the child closes it (call after closeStdin or wait).
  std::string readAllStderr(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  /// Waits for the child to end; its exit status, or 128 + signal number.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void kill(int signal);
  /// Closes our end of the child's stdout, as a host that went away would.
  void closeStdoutForTest();

 private:
  bool fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline);
  std::optional<std::string> readLineOf(int fd, std::string& buffer, const bool& closed,
                                        std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string outBuffer_, errBuffer_;
  bool outClosed_ = false, errClosed_ = false;
  std::optional<int> status_;
};

/// What starting a program needs: its arguments and the test's own environment with `env` laid
/// over it (an empty value removes a variable), as the null-terminated arrays execve takes.
class ExecArguments {
 public:
  ExecArguments(std::vector<std::string> argv, const std::map<std::string, std::string>& env);
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  const char* path() const { return argvStrings_.at(0).c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argvStrings_, envStrings_;
  std::vector<char*> argv_, envp_;
};

/// Waits up to `timeout` for the child `pid` to end: its exit status, or 128 + signal number; -1
/// when the time ran out and it was killed.
int waitForChild(pid_t pid, std::chrono::milliseconds timeout);

/// Runs a program to the end with `input` on stdin; gives stdout, stderr and the exit status.
struct RunResult {
  std::string out, err;
  int status = -1;
};
RunResult run(std::vector<std::string> argv, const std::string& input = "",
              const std::map<std::string, std::string>& env = {});

}  // namespace murvel::testing
