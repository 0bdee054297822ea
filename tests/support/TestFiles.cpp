#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

QString WriteTestFile(const QString &AFolder, const QString &ARelativePath, const QByteArray &AContent) {
  const QString fileName = QDir(AFolder).filePath(ARelativePath);
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
    return QString();
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AContent) != AContent.size())
    return QString();
  return fileName;
}

QByteArray FixtureBytes(qint64 ASize, quint32 ASeed) {
  QByteArray data(ASize, Qt::Uninitialized);
  QRandomGenerator generator(ASeed);
  for (qint64 i = 0; i < ASize; ++i)
    data[i] = static_cast<char>(generator.generate() & 0xFF);
  return data;
}

QByteArray Sha256(const QByteArray &AData) {
  return QCryptographicHash::hash(AData, QCryptographicHash::Sha256).toHex();
}

QByteArray FileSha256(const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return Sha256(file.readAll());
}
