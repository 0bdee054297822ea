#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool WriteTestFile(const QString &AFolder, const QString &ARelativePath, const QByteArray &AContent) {
  const QString fileName = QDir(AFolder).filePath(ARelativePath);
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
    return false;
  QFile file(fileName);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(AContent) == AContent.size();
}
