#pragma once
// A temporary program folder: sets KESTRUP_HOME for its lifetime and restores the previous value.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestHome {
public:
  TestHome();
  ~TestHome();
  // The folder with a trailing "/".
  QString Path() const;
  // Writes AContent into the file at ARelativePath below the folder (folders are created).
  QString WriteFile(const QString &ARelativePath, const QByteArray &AContent) const;

private:
  QTemporaryDir FDir;
  QByteArray FPrevious;
  bool FHadPrevious;
};
