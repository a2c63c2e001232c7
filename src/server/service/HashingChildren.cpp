// The children and the few bytes they speak. A request: one letter ('h' hash, 'v' verify), the
// ops and memory limits (8 bytes each), then two length-prefixed texts (the password, or the
// hash and the password). A reply: one letter ('y' made or matched, 'n' no match, 'e' failed),
// then one length-prefixed text (the hash made).
#include "server/service/HashingChildren.h"

#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace murvel::server {

namespace {

// Longer than any password or hash the service lets through; a longer text is a broken peer.
constexpr std::uint32_t textLimit = 64 * 1024;
// A child that has not answered within this time is taken for hung, and killed.
constexpr int answerTimeoutMs = 60'000;

template <typename Number>
void putNumber(std::string& out, Number value) {
  for (std::size_t i = 0; i < sizeof value; ++i)
    out += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff);
}

void putText(std::string& out, std::string_view text) {
  putNumber(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

template <typename Number>
Number takeNumber(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(Number); ++i)
    value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return static_cast<Number>(value);
}

// Reads exactly `size` bytes; false on the end of the stream, an error or (with a timeout) silence.
bool readExactly(int fd, char* into, std::size_t size, int timeoutMs) {
  while (size > 0) {
    if (timeoutMs >= 0) {
      pollfd waiting{fd, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    const ssize_t got = ::read(fd, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> readText(int fd, int timeoutMs) {
  char size[4];
  if (!readExactly(fd, size, sizeof size, timeoutMs)) return std::nullopt;
  const auto length = takeNumber<std::uint32_t>(std::string_view(size, sizeof size));
  if (length > textLimit) return std::nullopt;
  std::string text(length, '\0');
  if (!readExactly(fd, text.data(), length, timeoutMs)) return std::nullopt;
  return text;
}

std::string reply(char status, std::string_view text = {}) {
  std::string out(1, status);
  putText(out, text);
  return out;
}

// What a child does until its socket closes: it never returns into the server's code.
[[noreturn]] void serveHashes(int fd) {
  try {
    for (;;) {
      char head[17];
      if (!readExactly(fd, head, sizeof head, -1)) _exit(0);
      const auto ops = takeNumber<std::uint64_t>(std::string_view(head + 1, 8));
      const auto mem = takeNumber<std::uint64_t>(std::string_view(head + 9, 8));
      auto first = readText(fd, -1);
      auto second = first ? readText(fd, -1) : std::nullopt;
      if (!second) _exit(0);
      std::string answer;
      if (head[0] == 'h') {
        char made[crypto_pwhash_STRBYTES] = {};
        const bool ok = crypto_pwhash_str(made, first->data(), first->size(), ops, static_cast<std::size_t>(mem)) == 0;
        answer = ok ? reply('y', made) : reply('e');
      } else if (head[0] == 'v') {
        answer = reply(crypto_pwhash_str_verify(first->c_str(), second->data(), second->size()) == 0 ? 'y' : 'n');
      } else {
        answer = reply('e');
      }
      sodium_memzero(first->data(), first->size());
      sodium_memzero(second->data(), second->size());
      if (!writeAll(fd, answer)) _exit(0);
    }
  } catch (...) {
    _exit(1);
  }
}

}  // namespace

class HashingChildren::Child {
 public:
  Child() { start(); }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  /// The child's reply to `request` (a new child when the last one died), or nothing when it
  /// died, hung or spoke nonsense; it is then gone, and the next request starts another.
  std::optional<std::pair<char, std::string>> exchange(const std::string& request) {
    if (!socket_) start();
    if (!writeAll(socket_.get(), request)) return failed();
    char status = 0;
    if (!readExactly(socket_.get(), &status, 1, answerTimeoutMs)) return failed();
    auto text = readText(socket_.get(), answerTimeoutMs);
    if (!text) return failed();
    return std::pair{status, std::move(*text)};
  }

 private:
  void start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw std::system_error(errno, std::generic_category(), "socketpair for password hashing");
    UniqueFd mine(ends[0]), theirs(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork of the password-hashing process");
    if (pid == 0) {
      // Only the socket stays open: the child holds no connection, listener or lock of the server.
      // A child forked later, from a thread of the running server, touches nothing but its own
      // stack and the allocator, which the C library makes safe across fork.
      ::signal(SIGPIPE, SIG_IGN);
      if (::dup2(theirs.get(), 3) < 0) _exit(1);
      ::close_range(4, ~0U, 0);
      serveHashes(3);
    }
    pid_ = pid;
    socket_ = std::move(mine);
  }

  void stop() {
    socket_.reset();
    if (const pid_t pid = pid_.exchange(-1); pid > 0) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  std::nullopt_t failed() {
    stop();
    return std::nullopt;
  }

  std::atomic<pid_t> pid_ = -1;  // read by pids() while a request runs
  UniqueFd socket_;
};

HashingChildren::HashingChildren(unsigned count) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  for (unsigned i = 0; i < std::max(1u, count); ++i) {
    children_.push_back(std::make_unique<Child>());
    idle_.push_back(children_.back().get());
  }
}

HashingChildren::~HashingChildren() = default;

std::string HashingChildren::hash(std::string_view password, unsigned long long opsLimit, std::size_t memLimit) {
  std::string request(1, 'h');
  putNumber(request, std::uint64_t{opsLimit});
  putNumber(request, std::uint64_t{memLimit});
  putText(request, password);
  putText(request, {});
  return ask(request);
}

bool HashingChildren::verify(std::string_view hash, std::string_view password) {
  std::string request(1, 'v');
  putNumber(request, std::uint64_t{0});
  putNumber(request, std::uint64_t{0});
  putText(request, hash);
  putText(request, password);
  return ask(request) == "y";
}

std::vector<pid_t> HashingChildren::pids() {
  const std::lock_guard lock(mutex_);
  std::vector<pid_t> out;
  for (const auto& child : children_) out.push_back(child->pid());
  return out;
}

std::string HashingChildren::ask(const std::string& request) {
  Child* child = nullptr;
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !idle_.empty(); });
    child = idle_.back();
    idle_.pop_back();
  }
  struct GiveBack {
    HashingChildren& to;
    Child* child;
    ~GiveBack() {
      {
        const std::lock_guard lock(to.mutex_);
        to.idle_.push_back(child);
      }
      to.freed_.notify_one();
    }
  } giveBack{*this, child};

  auto answer = child->exchange(request);
  if (!answer) answer = child->exchange(request);
  if (!answer) throw std::runtime_error("the password-hashing process stopped without an answer");
  const auto& [status, text] = *answer;
  if (status == 'e') throw std::runtime_error("password hashing failed (out of memory?)");
  if (request[0] == 'h' && status == 'y' && !text.empty()) return text;
  if (request[0] == 'v' && (status == 'y' || status == 'n')) return std::string(1, status);
  throw std::runtime_error("the password-hashing process gave an answer that makes no sense");
}

}  // namespace murvel::server
