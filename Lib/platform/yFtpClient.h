#pragma once
// FTP client: a server (host, port, user, password), the size of a file, and passive retrieval
// into a QIODevice, optionally resumed at the device's position (REST). Anonymous login when
// Username is empty. Every request connects and logs in (libcurl may keep the connection for
// the next one). Same threading rules and notifications as TyaNetClient. Paths are the path of
// an FTP URL ("/pub/sp%20ace.jpg"), relative to the login folder: each escape stands for one byte
// of the server's name, sent as it is (a name that is not UTF-8, a "%2F" that leads to the root),
// other characters go as UTF-8. Control characters are refused.
//
//   TyaFtpClient ftp;
//   ftp.SetHost(QStringLiteral("127.0.0.1")); ftp.SetPort(2121);
//   ftp.SetUsername(user); ftp.SetPassword(password);
//   qint64 size = -1;
//   if (ftp.Size(QStringLiteral("/pub/a.bin"), size)) ...   // size -1: no 213 reply
//   ftp.Retrieve(QStringLiteral("/pub/a.bin"), &file, true);  // resumes at file.pos()

#include "Lib/platform/yNetClient.h"

class QIODevice;

class TyaFtpClient : public TyaNetClient {
public:
  TyaFtpClient();

  const QString &Host() const { return FHost; }
  void SetHost(const QString &AValue) { FHost = AValue; }
  int Port() const { return FPort; } // 21 unless set
  void SetPort(int AValue) { FPort = AValue; }
  const QString &Username() const { return FUsername; }
  void SetUsername(const QString &AValue) { FUsername = AValue; }
  const QString &Password() const { return FPassword; }
  void SetPassword(const QString &AValue) { FPassword = AValue; }

  // SIZE of APath in binary type. True when the server could be asked; ASize is the size of a
  // 213 reply, else -1.
  bool Size(const QString &APath, qint64 &ASize);
  // Passive RETR of APath into ADest (open for writing). With AResume the transfer starts at
  // ADest->pos() (REST) and writes from there; without it from offset 0 of the file.
  bool Retrieve(const QString &APath, QIODevice *ADest, bool AResume);

protected:
  bool ReceiveBody(const char *AData, qint64 ACount) override;
  bool WantsBody() const override { return FDest != nullptr; }

private:
  // Sets the login for APath's request and returns its URL.
  QByteArray Prepare(const QString &APath);

  QString FHost;
  int FPort = 21;
  QString FUsername;
  QString FPassword;
  QIODevice *FDest = nullptr;
};
