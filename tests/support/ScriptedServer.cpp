#include "tests/support/ScriptedServer.h"

bool ScriptedServer::Start() {
  if (!Launch(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(KESTRUP_TEST_DATA "/servers/scripted_http_server.py")}, true))
    return false;
  FPort = ReadPort();
  return FPort > 0 && WaitForPort(FPort);
}

QString ScriptedServer::Url(const QString &AMode, qint64 ASize) const {
  return QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(FPort).arg(AMode).arg(ASize);
}

QByteArray ScriptedServer::Pattern(qint64 ACount, qint64 AStart) {
  QByteArray result(ACount, Qt::Uninitialized);
  for (qint64 i = 0; i < ACount; ++i)
    result[i] = char(((AStart + i) * 7 + 3) % 256);
  return result;
}
