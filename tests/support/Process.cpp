/*
 * Starts a program through posix_spawn with a pipe on each of its standard streams and reads its
 * output with poll under a deadline. Output gathers in one buffer per stream: fill appends to it,
 * readLineOf cuts lines from it, and readAllStdout and readAllStderr hand over the rest. The exit
 * status is collected once and kept in status_, which wait, kill and the destructor check before
 * they touch the pid. run joins the pieces: one thread feeds stdin, another drains stderr, and the
 * caller reads stdout.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace murvel::testing {

namespace {

// For calls that return -1 and set errno. posix_spawn returns its error number instead, so the
// constructor tests that result by itself.
void check(int rc, const char* what) {
  if (rc < 0) throw std::system_error(errno, std::generic_category(), what);
}

// The child's set-up for posix_spawn, released however the start ends.
struct SpawnSetup {
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

ExecArguments::ExecArguments(std::vector<std::string> argv, const std::map<std::string, std::string>& env)
    : argvStrings_(std::move(argv)) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c". An entry
    // without '=' is dropped.
    if (eq != nullptr) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : env) {
    // Only an empty value in env erases; an inherited variable that is empty stays as it is.
    if (v.empty()) merged.erase(k);
    else merged[k] = v;
  }
  for (const auto& [k, v] : merged) envStrings_.push_back(k + "=" + v);
  // Pointers are taken only once envStrings_ is complete, since a push_back that reallocates would
  // leave earlier ones dangling.
  for (auto& s : envStrings_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
  for (auto& s : argvStrings_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
}

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the child. If the child held the write end of its
  // own stdin, it would never see end of input. Copies made by dup2 do not carry the flag, so the
  // standard streams survive the exec.
  check(::pipe2(in, O_CLOEXEC), "pipe");
  check(::pipe2(out, O_CLOEXEC), "pipe");
  check(::pipe2(err, O_CLOEXEC), "pipe");

  const ExecArguments exec(std::move(argv), env);

  // posix_spawn starts the child without copying our address space (vfork semantics), so the
  // cost of a start does not grow with the memory of the test or benchmark that asks for it.
  SpawnSetup setup;
  ::posix_spawn_file_actions_adddup2(&setup.actions, in[0], 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
  ::posix_spawn_file_actions_adddup2(&setup.actions, err[1], 2);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);  // we ignore SIGPIPE; the child gets the default back
  ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);
  // The child's ends are closed here right after the start, whether it worked or not. While this
  // process held out[1] or err[1], reading those pipes would never reach end of file.
  const int spawned = ::posix_spawn(&pid_, exec.path(), &setup.actions, &setup.attributes, exec.argv(), exec.envp());
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    throw std::system_error(spawned, std::generic_category(), std::string("start ") + exec.path());
  }
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
}

Process::~Process() {
  if (stdin_ >= 0) ::close(stdin_);
  // Without a stored status the child has not been reaped, so the pid is still its own. Once it is
  // reaped, the system may give the number to another process.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  ::close(stdout_);
  ::close(stderr_);
}

void Process::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take fewer bytes than offered, so the loop goes on from done: of 100,000 bytes,
    // 65,536 may go first and 34,464 later. The call blocks while the pipe is full. SIGPIPE is
    // ignored, so a child that has closed its stdin shows up as EPIPE and becomes an exception.
    const ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write to child");
    }
    done += static_cast<std::size_t>(n);
  }
}

void Process::closeStdin() {
  if (stdin_ >= 0) ::close(stdin_);
  // With -1 a second call and the destructor do nothing, and cannot close a descriptor that has
  // since received the same number.
  stdin_ = -1;
}

// Makes one attempt to read a chunk. True means try again: bytes were appended, or a signal
// interrupted poll. False means no time left, a failed poll, or the end of the stream; end of file
// or a failed read also sets the stream's closed flag.
bool Process::fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions of a millisecond, so 0.4 ms left counts as 0 and gives false just
  // before the deadline. Callers therefore look at the clock themselves.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
  if (rc <= 0) return rc < 0 && errno == EINTR;
  char chunk[65536];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) {
    if (fd == stdout_) outClosed_ = true;
    else errClosed_ = true;
    return false;
  }
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> Process::readLine(std::chrono::milliseconds timeout) {
  return readLineOf(stdout_, outBuffer_, outClosed_, timeout);
}

std::optional<std::string> Process::readErrLine(std::chrono::milliseconds timeout) {
  return readLineOf(stderr_, errBuffer_, errClosed_, timeout);
}

// closed refers to the flag that fill sets, so the loop notices the end of the stream during the
// same call.
std::optional<std::string> Process::readLineOf(int fd, std::string& buffer, const bool& closed,
                                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Only the bytes that arrived since the last look are searched, so a reply of megabytes
  // (read in 64 KiB chunks) costs one pass, not one pass per chunk.
  std::size_t searched = 0;
  for (;;) {
    if (const auto nl = buffer.find('\n', searched); nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      // Bytes after the newline stay for the next call: "ab\ncd" returns "ab" and leaves "cd".
      buffer.erase(0, nl + 1);
      return line;
    }
    searched = buffer.size();
    if (closed || !fill(fd, buffer, deadline)) {
      // A false from fill alone does not end the wait; only a closed stream or a passed deadline
      // does. A last piece without a newline stays in the buffer, where readAllStdout or
      // readAllStderr can still fetch it.
      if (closed || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
  }
}

std::string Process::readAllStdout(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!outClosed_ && std::chrono::steady_clock::now() < deadline) fill(stdout_, outBuffer_, deadline);
  // After a timeout this is the part read so far. The buffer is left empty, so a later call
  // returns only newer bytes.
  return std::exchange(outBuffer_, {});
}

std::string Process::readAllStderr(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!errClosed_ && std::chrono::steady_clock::now() < deadline) fill(stderr_, errBuffer_, deadline);
  return std::exchange(errBuffer_, {});
}

int Process::wait(std::chrono::milliseconds timeout) {
  // The -1 of a timeout is stored too, so later calls repeat it and the destructor does not signal
  // a pid already reaped.
  if (!status_) status_ = waitForChild(pid_, timeout);
  return *status_;
}

int waitForChild(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    // WNOHANG returns at once while the child runs, so the loop looks every 5 ms, and at least
    // once even with a timeout of zero. A child ended by SIGKILL (9) gives 128 + 9 = 137.
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::closeStdoutForTest() {
  ::close(stdout_);
  // The new descriptor gives the destructor something valid to close. With outClosed_ set,
  // readLine still returns complete lines already buffered, then nothing.
  stdout_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  outClosed_ = true;
}

void Process::kill(int signal) {
  // This only sends the signal; the child stays unreaped until wait or the destructor collects it.
  if (!status_) ::kill(pid_, signal);
}

RunResult run(std::vector<std::string> argv, const std::string& input, const std::map<std::string, std::string>& env) {
  Process p(std::move(argv), env);
  // Feed stdin from a thread so a child that writes a lot before reading cannot deadlock us.
  std::thread feeder([&] {
    // A child may end without reading its input, which makes write throw. An exception leaving the
    // thread's function would terminate the whole test program.
    try {
      p.write(input);
    } catch (const std::exception&) {
    }
    // Reached after a failed write as well; a child that reads to the end of input would otherwise
    // keep waiting.
    p.closeStdin();
  });
  RunResult r;
  // Both outputs are drained at once, since a child blocked on a full stderr pipe would never
  // finish its stdout. The two readers use separate buffers and flags, so they need no lock.
  std::thread errReader([&] { r.err = p.readAllStderr(); });
  r.out = p.readAllStdout();
  errReader.join();
  feeder.join();
  r.status = p.wait();
  return r;
}

long Process::residentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // From "VmRSS:    1234 kB" substr drops the six-character label, and stol skips the blanks and
  // stops before the unit, giving 1234. An ended child not yet reaped has no such line, so the
  // result is -1.
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace murvel::testing
