#include "tests/Download/DownloadTestSupport.h"

#include "tests/support/Wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

QString WriteFixture(const QString &AFolder, const QString &AName, const QByteArray &AContent) {
  const QString path = QDir(AFolder).filePath(AName);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(AContent) != AContent.size())
    return QString();
  return path;
}

QByteArray FixtureBytes(qint64 ASize, quint32 ASeed) {
  QByteArray data(ASize, Qt::Uninitialized);
  QRandomGenerator generator(ASeed);
  for (qint64 i = 0; i < ASize; ++i)
    data[i] = static_cast<char>(generator.generate() & 0xFF);
  return data;
}

QByteArray Sha256(const QByteArray &AData) { return QCryptographicHash::hash(AData, QCryptographicHash::Sha256).toHex(); }

QByteArray FileSha256(const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return Sha256(file.readAll());
}

QStringList FolderFiles(const QString &AFolder) {
  return QDir(AFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

ClientRun::ClientRun() : Client(std::make_unique<TyaFileDownload>()) {
  Client->SetOnEnd([this](TyaDownloadClient *) { ++Ends; });
  Client->SetOnError([this](TyaTCPClient *ASender) {
    ++Errors;
    ErrorTexts << ASender->LastError();
  });
  Client->SetOnFree([this](TyaDownloadClient *) { ++Frees; });
  Info().SetReadTimeOut(3000);
}

bool ClientRun::Run(int ATimeoutMs) {
  Client->Start();
  return WaitUntil([this] { return Frees > 0; }, ATimeoutMs);
}
