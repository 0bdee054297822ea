#include "Lib/platform/yFileUtils.h"

#include "Lib/platform/yStringList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

void ListFolderFiles(const QString &AFolder, TyaStringList &AList, const QString &AExtension) {
  if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
    return;
  AList.Clear();
  const QString prefix = AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
  // Unsorted on purpose: the directory's own order, as the callers expect.
  QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QString name = it.fileName();
    if (name.endsWith(AExtension, Qt::CaseInsensitive) && !it.fileInfo().isDir())
      AList.Add(prefix + name);
  }
}

QString FormatFileSize(qint64 ASize) {
  if (ASize <= 0)
    return QString();
  double value = double(ASize) / 1024;
  QChar unit = QLatin1Char('K');
  if (value > 1000) {
    value /= 1000;
    unit = QLatin1Char('M');
    if (value > 1000) {
      value /= 1000;
      unit = QLatin1Char('G');
    }
  }
  return QString::number(value, 'f', 2) + unit;
}

QString DecodeTextFileData(const QByteArray &AData) {
  const auto encoding = QStringConverter::encodingForData(AData).value_or(QStringConverter::Utf8);
  QStringDecoder decoder(encoding); // drops the byte-order mark
  return decoder(AData);
}

bool ReadTextFile(const QString &AFileName, QString &AText) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return false;
  AText = DecodeTextFileData(data);
  return true;
}

bool WriteTextFileAtomic(const QString &AFileName, const QString &AText) {
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  const QByteArray data = AText.toUtf8();
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
