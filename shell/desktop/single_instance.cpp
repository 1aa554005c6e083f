#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace quillory::shell {

namespace {
const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";

// A socket path of this user's own, short enough for a local socket, one per settings file.
QString SocketFor(const QString& ASettingsFile) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  const QByteArray key = QCryptographicHash::hash(
      QFileInfo(ASettingsFile).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256);
  return dir + QStringLiteral("/quillory-") + QString::fromLatin1(key.toHex().left(16));
}
}  // namespace

TSingleInstance::TSingleInstance(const QString& ASettingsFile, QObject* AParent)
    : QObject(AParent),
      FLock(ASettingsFile + QStringLiteral(".lock")),
      FSocketName(SocketFor(ASettingsFile)) {
  // Only a lock whose program is gone is stale, however long it has been held.
  FLock.setStaleLockTime(0);
  connect(&FServer, &QLocalServer::newConnection, this, &TSingleInstance::Answer);
}

TSingleInstance::~TSingleInstance() {
  FServer.close();
  if (FLock.isLocked()) FLock.unlock();
}

TSingleInstance::TRole TSingleInstance::Claim() {
  QDir().mkpath(QFileInfo(FLock.fileName()).absolutePath());
  if (FLock.tryLock(0)) return Listen();
  // The running program may hold the lock but not yet listen: try for a while.
  const QDeadlineTimer deadline(kHandOverMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(FSocketName);
    if (socket.waitForConnected(100)) {
      socket.write(kShow);
      if (socket.waitForBytesWritten(200) && socket.waitForReadyRead(300) &&
          socket.readAll() == kShown) {
        return TRole::HandedOver;
      }
    }
    // A lock that became free (the other program ended meanwhile) is this program's now.
    if (FLock.tryLock(0)) return Listen();
    QThread::msleep(50);
  }
  return TRole::Unreachable;
}

TSingleInstance::TRole TSingleInstance::Listen() {
  // A socket left by a program that was killed goes with it.
  QLocalServer::removeServer(FSocketName);
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  FServer.listen(FSocketName);
  return TRole::First;
}

void TSingleInstance::Answer() {
  while (QLocalSocket* socket = FServer.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      if (socket->readLine() == kShow) {
        socket->write(kShown);
        socket->flush();
        emit Activated();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace quillory::shell
