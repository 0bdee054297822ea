#include "Lib/platform/yAtomicFile.h"

#include "Lib/platform/yLangStr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
QString SystemErrorText(int AError) { return QString::fromLocal8Bit(std::strerror(AError)); }

// Makes a finished rename survive a crash of the machine.
void SyncFolder(const QString &AFileName) {
  const int folder =
      ::open(QFile::encodeName(QFileInfo(AFileName).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return;
  ::fsync(folder);
  ::close(folder);
}

bool HoldsExactly(const QString &AFileName, const QByteArray &AData) {
  const QFileInfo info(AFileName);
  if (!info.isFile() || info.size() != AData.size())
    return false;
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) && file.readAll() == AData;
}
} // namespace

TyaAtomicFile::TyaAtomicFile(const QString &AFileName) : FFile(AFileName) {
  // Writing in place would lose the old file on a failure: never.
  FFile.setDirectWriteFallback(false);
}

TyaAtomicFile::~TyaAtomicFile() {
  if (FFile.isOpen())
    FFile.cancelWriting();
}

bool TyaAtomicFile::Fail(const QString &AReason) {
  FErrorText = AReason.isEmpty() ? QStringLiteral("Write error") : AReason;
  if (FFile.isOpen()) {
    FFile.cancelWriting();
    // A cancelled commit removes the temporary file.
    FFile.commit();
  }
  return false;
}

bool TyaAtomicFile::Open() {
  FErrorText.clear();
  if (QFileInfo(FFile.fileName()).isDir())
    return Fail(SystemErrorText(EISDIR));
  if (!FFile.open(QIODevice::WriteOnly))
    return Fail(FFile.errorString());
  return true;
}

bool TyaAtomicFile::Commit() {
  if (!FFile.isOpen())
    return Fail(FErrorText);
  // QSaveFile::commit takes a failed final flush (a full disk) for success and would rename a
  // short temporary file over the old one: flush and sync here, where a failure still counts.
  if (!FFile.flush() || FFile.error() != QFileDevice::NoError)
    return Fail(FFile.errorString());
  if (::fsync(FFile.handle()) != 0)
    return Fail(SystemErrorText(errno));
  if (!FFile.commit())
    return Fail(FFile.errorString());
  SyncFolder(FFile.fileName());
  return true;
}

bool WriteFileAtomic(const QString &AFileName, const QByteArray &AData, QString *AReason) {
  if (HoldsExactly(AFileName, AData))
    return true;
  TyaAtomicFile file(AFileName);
  const bool written = file.Open() && file.Device().write(AData) == AData.size() && file.Commit();
  if (!written && AReason)
    *AReason = file.ErrorText().isEmpty() ? file.Device().errorString() : file.ErrorText();
  return written;
}

QString FileNotSavedText(const QString &AFileName, const QString &AReason) {
  return FormatLangStr(GetLangStr(QStringLiteral("rsFileNotSaved"), QStringLiteral("Could not save %s: %s")),
                       {QDir::toNativeSeparators(AFileName), AReason});
}

EFileWriteError::EFileWriteError(const QString &AFileName, const QString &AReason)
    : std::runtime_error(FileNotSavedText(AFileName, AReason).toStdString()), FFileName(AFileName), FReason(AReason) {}
