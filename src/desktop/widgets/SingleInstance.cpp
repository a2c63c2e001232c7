// The per-user local socket of the running companion: a plain Unix socket watched by the event
// loop (a connection is the whole request), with both ends checking that the other is this user.
#include "desktop/widgets/SingleInstance.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace murvel::desktop {

namespace {

// The address of `path`; nothing when it does not fit.
std::optional<sockaddr_un> addressOf(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return address;
}

// Whether the process at the other end of `fd` runs as this user.
bool peerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

UniqueFd unixSocket(int flags) { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0)); }

}  // namespace

SingleInstance::SingleInstance(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

SingleInstance::~SingleInstance() {
  if (listening_) ::unlink(QFile::encodeName(path_).constData());
}

QString SingleInstance::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/murvel-desktop.socket");
}

bool SingleInstance::raiseRunning() {
  const std::optional<sockaddr_un> address = addressOf(path_);
  if (!address) return false;  // no socket: every start runs on its own
  const auto* generic = reinterpret_cast<const sockaddr*>(&*address);
  {
    const UniqueFd client = unixSocket(0);
    // A listening socket of another user is never taken for ours.
    if (client && ::connect(client.get(), generic, sizeof(*address)) == 0 && peerIsThisUser(client.get())) return true;
  }
  // Nobody answers: a socket left by a crashed instance of ours is removed before listening.
  const QByteArray file = QFile::encodeName(path_);
  struct stat status {};
  if (::lstat(file.constData(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid()) {
    ::unlink(file.constData());
  }
  // Failing to listen costs only the raising of this instance by a later start.
  UniqueFd server = unixSocket(SOCK_NONBLOCK);
  if (!server || ::bind(server.get(), generic, sizeof(*address)) != 0) return false;
  ::chmod(file.constData(), 0600);
  if (::listen(server.get(), 4) != 0) {
    ::unlink(file.constData());
    return false;
  }
  listening_ = std::move(server);
  notifier_ = std::make_unique<QSocketNotifier>(listening_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptAll);
  return false;
}

void SingleInstance::acceptAll() {
  while (true) {
    const UniqueFd peer(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) return;
    if (peerIsThisUser(peer.get())) emit raiseRequested();
  }
}

}  // namespace murvel::desktop
