#include "tests/support/TestHome.h"

#include "tests/support/TestFiles.h"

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
  return WriteTestFile(Path(), ARelativePath, AContent);
}
