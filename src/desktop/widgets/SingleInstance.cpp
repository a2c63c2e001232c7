// The per-user local socket of the running companion.
#include "desktop/widgets/SingleInstance.h"

#include <QLocalSocket>

#include <unistd.h>

namespace murvel::desktop {

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
  // Only this user may connect.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      socket->disconnectFromServer();
      emit raiseRequested();
    }
  });
}

QString SingleInstance::defaultName() { return QStringLiteral("murvel-desktop-%1").arg(::getuid()); }

bool SingleInstance::raiseRunning() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (socket.waitForConnected(500)) {
    socket.disconnectFromServer();
    return true;
  }
  // Nobody answers: a socket file left by a crashed instance is removed before listening.
  QLocalServer::removeServer(name_);
  // Failing to listen costs only the raising of this instance by a later start.
  server_.listen(name_);
  return false;
}

}  // namespace murvel::desktop
