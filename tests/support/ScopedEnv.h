#pragma once
// Sets (or unsets) an environment variable for its lifetime and restores the previous state.

#include <QByteArray>

class ScopedEnv {
public:
  ScopedEnv(const char *AName, const QByteArray &AValue);
  // Unsets the variable.
  explicit ScopedEnv(const char *AName);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  const char *FName;
  QByteArray FPrevious;
  bool FHadPrevious;
};
