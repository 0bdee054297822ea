#pragma once
// pyftpdlib on 127.0.0.1 for the tests (tests/data/servers/ftp_server.py under /usr/bin/python3):
// serves a folder read-only to anonymous and to one user with a password, passive mode.
//
//   FtpServer ftp;
//   ASSERT_TRUE(ftp.Start(home.Path())) << ftp.Log().toStdString();
//   QString url = ftp.Url(QStringLiteral("/a.bin"), true);  // ftp://user:password@127.0.0.1:PORT/a.bin

#include "tests/support/ServerProcess.h"

class FtpServer : public ServerProcess {
public:
  bool Start(const QString &ARoot, const QString &AUser = QStringLiteral("kestrup"),
             const QString &APassword = QStringLiteral("p@ss:w/rd"));

  // Bytes a second each transfer is held to (0: full speed); set before Start.
  void SetRate(int AValue) { FRate = AValue; }
  int Port() const { return FPort; }
  const QString &User() const { return FUser; }
  const QString &Password() const { return FPassword; }
  // An ftp URL for APath; with AWithLogin it carries the user and the percent-encoded password.
  QString Url(const QString &APath, bool AWithLogin = false) const;

private:
  int FPort = 0;
  int FRate = 0;
  QString FUser;
  QString FPassword;
};
