#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestHome::TestHome() : FPrevious(qgetenv("KESTRUP_HOME")), FHadPrevious(qEnvironmentVariableIsSet("KESTRUP_HOME")) {
  qputenv("KESTRUP_HOME", FDir.path().toLocal8Bit());
}

TestHome::~TestHome() {
  if (FHadPrevious)
    qputenv("KESTRUP_HOME", FPrevious);
  else
    qunsetenv("KESTRUP_HOME");
}

QString TestHome::Path() const { return FDir.path() + QLatin1Char('/'); }

QString TestHome::WriteFile(const QString &ARelativePath, const QByteArray &AContent) const {
  const QString path = Path() + ARelativePath;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly))
    file.write(AContent);
  return path;
}
