#include "Lib/platform/yProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString WithSlash(QString APath) {
  if (!APath.endsWith(QLatin1Char('/')))
    APath += QLatin1Char('/');
  return APath;
}

QString ExecutableFolder() {
  if (QCoreApplication::instance())
    return QCoreApplication::applicationDirPath();
  // Without an application object (early start-up, plain unit tests) ask the kernel.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}
} // namespace

QString ProgramFolder() {
  const QString home = qEnvironmentVariable("KESTRUP_HOME");
  if (!home.isEmpty())
    return WithSlash(QDir(home).absolutePath());
  return WithSlash(ExecutableFolder());
}
