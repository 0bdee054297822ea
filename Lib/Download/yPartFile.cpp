#include "Lib/Download/yPartFile.h"

#include "Lib/Download/yUrlUtils.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <stdio.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowSystemError(const QString &AWhat) {
  throw std::runtime_error(QStringLiteral("%1: %2").arg(AWhat, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

void WriteAll(int AFile, const QByteArray &AData) {
  const char *p = AData.constData();
  qint64 left = AData.size();
  while (left > 0) {
    const ssize_t n = ::write(AFile, p, static_cast<size_t>(qMin<qint64>(left, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ThrowSystemError(QStringLiteral("Write error"));
    }
    p += n;
    left -= n;
  }
}

// Moves ATemp to ATarget unless ATarget exists; false (errno EEXIST) when it does.
bool MoveNoReplace(const QByteArray &ATemp, const QByteArray &ATarget) {
  if (::link(ATemp.constData(), ATarget.constData()) == 0) {
    ::unlink(ATemp.constData());
    return true;
  }
  if (errno == EEXIST)
    return false;
  // File systems without hard links.
  if (::renameat2(AT_FDCWD, ATemp.constData(), AT_FDCWD, ATarget.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST)
    return false;
  // Neither is supported: claim the name exclusively, then move the data over the claim.
  const int claim = ::open(ATarget.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (claim < 0) {
    if (errno == EEXIST)
      return false;
    ThrowSystemError(QStringLiteral("Cannot create file"));
  }
  ::close(claim);
  if (::rename(ATemp.constData(), ATarget.constData()) != 0) {
    ::unlink(ATarget.constData());
    ThrowSystemError(QStringLiteral("Cannot create file"));
  }
  return true;
}

// Creates a hidden temporary file "AFolder/.ABase.RANDOM.part"; returns its descriptor (-1 with
// errno set when it cannot be made) and its name in ATempName.
int CreateTempFile(const QString &AFolder, const QString &ABase, QByteArray &ATempName) {
  ATempName = QFile::encodeName(AFolder + PathDelim + QLatin1Char('.') + ABase + QLatin1Char('.') +
                                QString::number(QRandomGenerator::global()->generate64(), 36) +
                                QStringLiteral(".part"));
  return ::open(ATempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Moves the finished temporary file to AFileName, or to the next free numbered name when that one
// is taken, never replacing a file; returns the name used. The temporary file is gone afterwards,
// also when this fails.
QString MoveToFreeName(const QByteArray &ATempName, const QString &AFileName) {
  QString target = AFileName;
  try {
    while (!MoveNoReplace(ATempName, QFile::encodeName(target))) {
      const QString next = GetUniqueFileName(AFileName, QStringLiteral("(%d)"));
      if (next.isEmpty() || next == target)
        throw std::runtime_error("No free file name");
      target = next;
    }
  } catch (...) {
    ::unlink(ATempName.constData());
    throw;
  }
  NoteFileNameTaken(target);
  return target;
}

} // namespace

// Writes AData to a new file named AFileName (see MoveToFreeName); returns the name used. The data
// goes to a temporary file in the same folder first, so a failure leaves no partial file behind.
QString WriteNewFile(const QString &AFileName, const QByteArray &AData) {
  const QFileInfo info(AFileName);
  QByteArray tempName;
  const int file = CreateTempFile(info.path(), info.fileName(), tempName);
  if (file < 0)
    ThrowSystemError(QStringLiteral("Cannot create file"));
  try {
    WriteAll(file, AData);
    if (::close(file) != 0)
      ThrowSystemError(QStringLiteral("Write error"));
  } catch (...) {
    ::unlink(tempName.constData());
    throw;
  }
  return MoveToFreeName(tempName, AFileName);
}

// ---------------------------------------------------------------------------------------------

TyaPartFile::~TyaPartFile() {
  if (FFile >= 0)
    ::close(FFile);
  if (!FMoved)
    ::unlink(FName.constData());
}

std::shared_ptr<TyaPartFile> TyaPartFile::Create(const QString &AFolder) {
  auto part = std::shared_ptr<TyaPartFile>(new TyaPartFile);
  part->FFile = CreateTempFile(AFolder, QStringLiteral("download"), part->FName);
  return part->FFile >= 0 ? part : nullptr;
}

bool TyaPartFile::Write(const char *AData, qint64 ACount, qint64 APosition) {
  while (ACount > 0) {
    const ssize_t n = ::pwrite(FFile, AData, static_cast<size_t>(qMin<qint64>(ACount, 1 << 30)), APosition);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    AData += n;
    ACount -= n;
    APosition += n;
  }
  return true;
}

QString TyaPartFile::MoveTo(const QString &AFileName) {
  const int file = FFile;
  FFile = -1;
  if (::close(file) != 0)
    ThrowSystemError(QStringLiteral("Write error"));
  FMoved = true;
  return MoveToFreeName(FName, AFileName);
}

// ---------------------------------------------------------------------------------------------

TyaSliceDevice::TyaSliceDevice(char *AImage, qint64 AStart, qint64 AEnd, TyaPartFile *APart,
                               std::function<bool()> AMayStart)
    : FImage(AImage), FEnd(AEnd + 1), FPart(APart), FMayStart(std::move(AMayStart)) {
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  seek(AStart);
}

qint64 TyaSliceDevice::writeData(const char *AData, qint64 ACount) {
    if (!FStarted) {
      if (!FMayStart()) {
        setErrorString(QStringLiteral("the reply is not the asked byte range"));
        return -1;
      }
      FStarted = true;
    }
    if (ACount > FEnd - pos()) {
      setErrorString(QStringLiteral("more data than the segment's length"));
      return -1;
    }
    std::memcpy(FImage + pos(), AData, static_cast<size_t>(ACount));
    if (FPart && !FPart->Write(AData, ACount, pos())) {
      setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
      return -1;
    }
    return ACount;
}
