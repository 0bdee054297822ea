/*
 * Lists folders, finds names whose extension differs in case, words sizes, and reads and writes
 * whole text files. Reading goes through DecodeTextFileData, writing through WriteFileAtomic.
 * Failures come back as false, an unchanged list or the name as given.
 */
#include "Lib/platform/yFileUtils.h"

#include "Lib/platform/yAtomicFile.h"
#include "Lib/platform/yStringList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
    // isDir follows symbolic links, so a link to a folder is left out as well.
    if (name.endsWith(AExtension, Qt::CaseInsensitive) && !it.fileInfo().isDir())
      AList.Add(prefix + name);
  }
}

QString ExistingFileName(const QString &AFileName) {
  const QFileInfo info(AFileName);
  // Without the folder there is nothing to search, so the name goes back as given.
  if (info.exists() || !info.dir().exists())
    return AFileName;
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0)
    return AFileName;
  // The base keeps its dot: for "Photos.tsk" dot is 6, base "Photos." and ext "tsk".
  const QStringView base = QStringView(name).left(dot + 1);
  const QStringView ext = QStringView(name).mid(dot + 1);
  // Cut from the caller's own text, so a relative path stays relative.
  const QString folder = AFileName.left(AFileName.size() - name.size());
  QDirIterator it(info.dir().path(), QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    const QString found = it.fileName();
    if (found.size() == name.size() && QStringView(found).startsWith(base) &&
        QStringView(found).mid(dot + 1).compare(ext, Qt::CaseInsensitive) == 0)
      return folder + found;
  }
  return AFileName;
}

// The first step divides by 1024, later ones by 1000: 1048576 gives 1024, then 1.024, so "1.02M".
// Exactly 1000 is not above the limit and stays "1000.00K".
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
  // readAll returns what it got even after an error, so the error state is checked before AText is
  // touched.
  if (file.error() != QFileDevice::NoError)
    return false;
  AText = DecodeTextFileData(data);
  return true;
}

bool WriteTextFileAtomic(const QString &AFileName, const QString &AText, QString *AReason) {
  return WriteFileAtomic(AFileName, AText.toUtf8(), AReason);
}
