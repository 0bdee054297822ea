#include "tests/support/FtpServer.h"

#include <QUrl>

bool FtpServer::Start(const QString &ARoot, const QString &AUser, const QString &APassword) {
  FUser = AUser;
  FPassword = APassword;
  // Debian's python: a pyenv "python3" first on the PATH cannot see python3-pyftpdlib.
  if (!Launch(
          QStringLiteral("/usr/bin/python3"),
          {QStringLiteral(KESTRUP_TEST_DATA "/servers/ftp_server.py"), ARoot, AUser, APassword, QString::number(FRate)},
          true))
    return false;
  FPort = ReadPort();
  return FPort > 0 && WaitForPort(FPort);
}

QString FtpServer::Url(const QString &APath, bool AWithLogin) const {
  QString login;
  if (AWithLogin)
    login = QString::fromUtf8(QUrl::toPercentEncoding(FUser) + ':' + QUrl::toPercentEncoding(FPassword) + '@');
  return QStringLiteral("ftp://") + login + QStringLiteral("127.0.0.1:%1%2").arg(FPort).arg(APath);
}
