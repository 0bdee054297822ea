#include "Lib/core/yMessageLink.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace {
// A connection to a live endpoint is made at once; a refused one fails at once too.
const int cConnectTimeOutMs = 2000;
const int cMessageSize = 4;
// The first number of the registered messages, as the window system counts them.
const quint32 cRegisteredMessageBase = 0xC000;
const int cListenAttempts = 8;

QByteArray EncodeMessage(quint32 AMessage) {
  QByteArray data(cMessageSize, Qt::Uninitialized);
  qToBigEndian(AMessage, data.data());
  return data;
}
} // namespace

quint32 RegisterWindowMessage(const QString &AName) {
  // FNV-1a over the name, folded into the range of registered messages.
  quint32 hash = 2166136261u;
  for (const QChar c : AName) {
    hash ^= c.unicode();
    hash *= 16777619u;
  }
  return cRegisteredMessageBase + hash % 0x4000;
}

bool SendWindowMessage(quint32 AHandle, quint32 AMessage) {
  const QString path = TyaMessageWindow::EndpointPath(AHandle);
  if (AHandle == 0 || path.isEmpty())
    return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(cConnectTimeOutMs))
    return false;
  socket.write(EncodeMessage(AMessage));
  if (!socket.waitForBytesWritten(cConnectTimeOutMs))
    return false;
  // The answer comes when the receiver has handled the message, which may include a question to
  // the user: no time limit. A receiver that ends closes the connection, which ends the wait.
  while (socket.bytesAvailable() == 0)
    if (!socket.waitForReadyRead(-1))
      return false;
  return true;
}

TyaMessageWindow::TyaMessageWindow() = default;

TyaMessageWindow::~TyaMessageWindow() = default;

QString TyaMessageWindow::EndpointPath(quint32 AHandle) {
  // Qt gives no folder when the runtime folder is not the user's own.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/kestrup-") + QString::number(AHandle);
}

bool TyaMessageWindow::Listen() {
  if (FServer)
    return true;
  quint32 handle = quint32(getpid());
  for (int attempt = 0; attempt < cListenAttempts; ++attempt) {
    if (ListenAt(handle))
      return true;
    handle = QRandomGenerator::global()->bounded(1u, 0x7FFFFFFFu);
  }
  return false;
}

bool TyaMessageWindow::ListenAt(quint32 AHandle) {
  const QString path = EndpointPath(AHandle);
  if (path.isEmpty())
    return false;
  // Listening with access options replaces an existing file, so look first: a live program of
  // this user keeps its endpoint, one left behind by a crashed program goes.
  if (QFileInfo::exists(path)) {
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(cConnectTimeOutMs))
      return false;
    QLocalServer::removeServer(path);
  }
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path))
    return false;
  FServer = std::move(server);
  FHandle = AHandle;
  QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(), [this] { Accept(); });
  return true;
}

void TyaMessageWindow::Accept() {
  while (QLocalSocket *socket = FServer->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Receive(socket); });
    if (socket->bytesAvailable() > 0)
      Receive(socket);
  }
}

void TyaMessageWindow::Receive(QLocalSocket *ASocket) {
  if (ASocket->bytesAvailable() < cMessageSize)
    return;
  const QByteArray data = ASocket->read(cMessageSize);
  const quint32 message = qFromBigEndian<quint32>(data.constData());
  // Handled from the event loop rather than inside the socket's signal, so the handler may ask
  // the user; the answer byte tells the sender that it is done.
  QPointer<QLocalSocket> socket(ASocket);
  QTimer::singleShot(0, ASocket, [this, socket, message] {
    if (FOnMessage)
      FOnMessage(this, message);
    if (!socket)
      return;
    socket->write(QByteArray(1, '\1'));
    socket->flush();
    socket->disconnectFromServer();
  });
}
