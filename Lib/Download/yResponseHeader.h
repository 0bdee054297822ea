#pragma once
// The header of a download's reply as the client and its threads see it. Each thread works on a
// copy and hands a copy back in its reports; protocols (HTTP, FTP) add their fields and extend
// Assign, and Clone makes an empty record of the same class.

#include <QString>
#include <QStringList>

class TyaResponseHeaderInfo {
public:
  virtual ~TyaResponseHeaderInfo() = default;
  virtual TyaResponseHeaderInfo *Clone() const { return new TyaResponseHeaderInfo; }
  virtual void Assign(const TyaResponseHeaderInfo &ASource);
  virtual void Clear();

  QStringList RawHeaders;
  QString ContentType;
  qint64 ContentLength = -1;

  const QString &RemoteFile() const { return FRemoteFile; }
  void SetRemoteFile(const QString &AValue) { FRemoteFile = AValue; }
  int Port() const { return FPort; }
  void SetPort(int AValue) { FPort = AValue; }
  const QString &PassWord() const { return FPassWord; }
  void SetPassWord(const QString &AValue) { FPassWord = AValue; }
  const QString &Host() const { return FHost; }
  void SetHost(const QString &AValue) { FHost = AValue; }
  const QString &UserName() const { return FUserName; }
  void SetUserName(const QString &AValue) { FUserName = AValue; }
  const QString &Referer() const { return FReferer; }
  void SetReferer(const QString &AValue) { FReferer = AValue; }
  bool HeadFailed() const { return FHeadFailed; }
  void SetHeadFailed(bool AValue) { FHeadFailed = AValue; }

protected:
  QString FRemoteFile;
  int FPort = 0;
  QString FPassWord;
  QString FHost;
  QString FUserName;
  QString FReferer;
  bool FHeadFailed = false;
};

// Makes an empty header record of one protocol's class; null means "no class for this URL".
using TyaResponseHeaderInfoClass = TyaResponseHeaderInfo *(*)();
template <class T>
TyaResponseHeaderInfo *NewResponseHeaderInfo() {
  return new T;
}
