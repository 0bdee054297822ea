#include "tests/support/ScopedEnv.h"

#include <QtGlobal>

ScopedEnv::ScopedEnv(const char *AName, const QByteArray &AValue)
    : FName(AName), FPrevious(qgetenv(AName)), FHadPrevious(qEnvironmentVariableIsSet(AName)) {
  qputenv(AName, AValue);
}

ScopedEnv::ScopedEnv(const char *AName)
    : FName(AName), FPrevious(qgetenv(AName)), FHadPrevious(qEnvironmentVariableIsSet(AName)) {
  qunsetenv(AName);
}

ScopedEnv::~ScopedEnv() {
  if (FHadPrevious)
    qputenv(FName, FPrevious);
  else
    qunsetenv(FName);
}
