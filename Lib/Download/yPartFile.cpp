#include "Lib/Download/yPartFile.h"

#include "Lib/Download/yUrlUtils.h"
#include "Lib/platform/yLangStr.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowSystemError(const QString &AWhat) {
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT)
    throw std::runtime_error(NotEnoughDiskSpaceText().toStdString());
  throw std::runtime_error(QStringLiteral("%1: %2").arg(AWhat, QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

// A name for an open descriptor that the *at calls follow to the file itself, whatever its name
// is meanwhile.
QByteArray DescriptorPath(int AFile) { return "/proc/self/fd/" + QByteArray::number(AFile); }

// ".BASE.RANDOM.part", the names CreatePartFile gives.
bool IsPartFileName(const char *AName) {
  const QByteArray name(AName);
  if (!name.startsWith('.') || !name.endsWith(".part"))
    return false;
  const QByteArray stem = name.chopped(5);
  const int dot = stem.lastIndexOf('.');
  if (dot <= 1 || dot == stem.size() - 1)
    return false;
  for (const char c : stem.mid(dot + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
      return false;
  return true;
}

// True when another open file (of any live process) holds a lock on AFile.
bool HeldByOther(int AFile) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(AFile, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Creates a new hidden part file ".ABase.RANDOM.part" in AFolder, locked for this process;
// returns its descriptor (-1 with errno set when it cannot be made) and its name in AName.
int CreatePartFile(int AFolder, const QString &ABase, QByteArray &AName) {
  int file = -1;
  for (;;) {
    AName = QFile::encodeName(QLatin1Char('.') + ABase + QLatin1Char('.') +
                              QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part"));
    file = ::openat(AFolder, AName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file >= 0 || errno != EEXIST)
      break;
    TyaStalePartFiles::Sweep(AFolder);
  }
  if (file >= 0) {
    // Open file description locks (not process locks): another part file of this process that
    // sweeps the folder sees this one as held, too. A file system without locks goes without.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(file, F_OFD_SETLK, &lock);
  }
  return file;
}

enum TyaLinkResult { ylrLinked, ylrTaken, ylrOtherFileSystem };

// Gives the file AFile (named ASourceName in ASourceFolder) the name ATarget in ATargetFolder
// unless that name exists; the old name stays.
TyaLinkResult LinkNoReplace(int AFile, int ASourceFolder, const QByteArray &ASourceName, int ATargetFolder,
                            const QByteArray &ATarget) {
  if (::linkat(AT_FDCWD, DescriptorPath(AFile).constData(), ATargetFolder, ATarget.constData(), AT_SYMLINK_FOLLOW) == 0)
    return ylrLinked;
  if (errno == EEXIST)
    return ylrTaken;
  if (errno == EXDEV)
    return ylrOtherFileSystem;
  // Without /proc: by the part file's name.
  if (::linkat(ASourceFolder, ASourceName.constData(), ATargetFolder, ATarget.constData(), 0) == 0)
    return ylrLinked;
  if (errno == EEXIST)
    return ylrTaken;
  if (errno == EXDEV)
    return ylrOtherFileSystem;
  // File systems without hard links: the part file's name moves.
  if (::renameat2(ASourceFolder, ASourceName.constData(), ATargetFolder, ATarget.constData(), RENAME_NOREPLACE) == 0)
    return ylrLinked;
  if (errno == EEXIST)
    return ylrTaken;
  if (errno == EXDEV)
    return ylrOtherFileSystem;
  // Neither is supported: claim the name exclusively, then move the data over the claim.
  const int claim = ::openat(ATargetFolder, ATarget.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (claim < 0) {
    if (errno == EEXIST)
      return ylrTaken;
    ThrowSystemError(QStringLiteral("Cannot create file"));
  }
  ::close(claim);
  if (::renameat(ASourceFolder, ASourceName.constData(), ATargetFolder, ATarget.constData()) != 0) {
    const int error = errno;
    ::unlinkat(ATargetFolder, ATarget.constData(), 0);
    errno = error;
    ThrowSystemError(QStringLiteral("Cannot create file"));
  }
  return ylrLinked;
}

// The path an open folder has now (it may have been renamed since it was opened).
QString FolderPathNow(int AFolder, const QString &AOpenedAs) {
  char buffer[4096];
  const ssize_t n = ::readlink(DescriptorPath(AFolder).constData(), buffer, sizeof(buffer));
  if (n <= 0 || n >= ssize_t(sizeof(buffer)))
    return AOpenedAs;
  return QFile::decodeName(QByteArray(buffer, int(n)));
}

QString FileNameOf(const QString &APath) { return APath.mid(APath.lastIndexOf(PathDelim) + 1); }

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {
struct TyaSweptFolders {
  std::mutex Lock;
  // Folders by device and inode: the same folder under two paths is swept once.
  std::set<std::pair<dev_t, ino_t>> Folders;
};

TyaSweptFolders &SweptFolders() {
  static TyaSweptFolders swept;
  return swept;
}
} // namespace

void TyaStalePartFiles::NewRun() {
  TyaSweptFolders &swept = SweptFolders();
  const std::lock_guard<std::mutex> lock(swept.Lock);
  swept.Folders.clear();
}

void TyaStalePartFiles::SweepOnce(int AFolder) {
  struct stat info {};
  if (::fstat(AFolder, &info) != 0)
    return;
  TyaSweptFolders &swept = SweptFolders();
  {
    const std::lock_guard<std::mutex> lock(swept.Lock);
    if (!swept.Folders.insert({info.st_dev, info.st_ino}).second)
      return;
  }
  Sweep(AFolder);
}

void TyaStalePartFiles::Sweep(int AFolder) {
  const int listing = ::openat(AFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return;
  DIR *dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  while (const dirent *entry = ::readdir(dir)) {
    if (!IsStale(AFolder, entry->d_name))
      continue;
    ::unlinkat(AFolder, entry->d_name, 0);
  }
  ::closedir(dir);
}

bool TyaStalePartFiles::IsStale(int AFolder, const char *AName) {
  if (!IsPartFileName(AName))
    return false;
  const int file = ::openat(AFolder, AName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0)
    return false;
  struct stat info {};
  // Part files of live runs are locked (CreatePartFile).
  const bool stale = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && !HeldByOther(file);
  ::close(file);
  return stale;
}

// ---------------------------------------------------------------------------------------------

QString NotEnoughDiskSpaceText() {
  return GetLangStr(QStringLiteral("rsNotEnoughDiskSpace"), QStringLiteral("Not enough disk space"));
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<TyaPartFile> TyaPartFile::Create(const QString &AFolder) {
  auto part = std::shared_ptr<TyaPartFile>(new TyaPartFile);
  part->FFolderPath = QDir::cleanPath(AFolder);
  part->FFolder = ::open(QFile::encodeName(part->FFolderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (part->FFolder < 0)
    ThrowSystemError(QStringLiteral("Cannot open folder %1").arg(part->FFolderPath));
  TyaStalePartFiles::SweepOnce(part->FFolder);
  part->FFile = CreatePartFile(part->FFolder, QStringLiteral("download"), part->FName);
  if (part->FFile < 0)
    ThrowSystemError(QStringLiteral("Cannot create file in %1").arg(part->FFolderPath));
  return part;
}

TyaPartFile::~TyaPartFile() {
  if (FFile >= 0)
    ::close(FFile);
  if (!FMoved && !FName.isEmpty())
    ::unlinkat(FFolder, FName.constData(), 0);
  if (FFolder >= 0)
    ::close(FFolder);
}

void TyaPartFile::Reserve(qint64 ASize) {
  struct statvfs disk {};
  if (::fstatvfs(FFile, &disk) == 0 && qint64(disk.f_bavail) * qint64(disk.f_frsize) < ASize)
    throw std::runtime_error(NotEnoughDiskSpaceText().toStdString());
  int result;
  do
    result = ::fallocate(FFile, 0, 0, ASize);
  while (result != 0 && errno == EINTR);
  // A file system that cannot reserve goes on without; one that cannot hold the size fails.
  if (result != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    ThrowSystemError(QStringLiteral("Cannot reserve %1 bytes").arg(ASize));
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

std::unique_ptr<QFile> TyaPartFile::OpenRead() const {
  int file = ::open(DescriptorPath(FFile).constData(), O_RDONLY | O_CLOEXEC);
  if (file < 0)
    file = ::openat(FFolder, FName.constData(), O_RDONLY | O_CLOEXEC);
  if (file < 0)
    ThrowSystemError(QStringLiteral("Cannot read the downloaded data"));
  auto stream = std::make_unique<QFile>();
  stream->open(file, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
  return stream;
}

bool TyaPartFile::InFolder(const QString &AFileName) const {
  return AFileName.startsWith(FFolderPath + PathDelim) && AFileName.size() > FFolderPath.size() + 1;
}

int TyaPartFile::OpenTargetFolder(const QString &AFileName, QString &AFolderPath, bool &ACloseFolder) const {
  if (!InFolder(AFileName)) {
    AFolderPath = QDir::cleanPath(AFileName.left(AFileName.lastIndexOf(PathDelim) + 1));
    ACloseFolder = true;
    const int folder = ::open(QFile::encodeName(AFolderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
      ThrowSystemError(QStringLiteral("Cannot open folder %1").arg(AFolderPath));
    return folder;
  }
  // Folders below this one are made and entered relative to its handle, never through a link.
  const QStringList steps = AFileName.mid(FFolderPath.size() + 1).split(PathDelim);
  AFolderPath = FolderPathNow(FFolder, FFolderPath);
  ACloseFolder = false;
  int folder = FFolder;
  for (int i = 0; i + 1 < steps.size(); ++i) {
    const QString &step = steps[i];
    if (step.isEmpty() || step == QStringLiteral("."))
      continue;
    // Save names never climb out of the output folder; refused here as well.
    if (step == QStringLiteral(".."))
      throw std::runtime_error("Error on create dir");
    const QByteArray name = QFile::encodeName(step);
    if (::mkdirat(folder, name.constData(), 0777) != 0 && errno != EEXIST)
      ThrowSystemError(QStringLiteral("Error on create dir"));
    const int next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (ACloseFolder)
      ::close(folder);
    if (next < 0) {
      errno = error;
      ThrowSystemError(QStringLiteral("Error on create dir"));
    }
    folder = next;
    ACloseFolder = true;
    AFolderPath += PathDelim + step;
  }
  return folder;
}

QString TyaPartFile::MoveTo(const QString &AFileName) {
  QString folderPath;
  bool closeFolder = false;
  const int folder = OpenTargetFolder(AFileName, folderPath, closeFolder);
  const auto release = [&] {
    if (closeFolder)
      ::close(folder);
  };
  try {
    QString target = AFileName;
    for (;;) {
      const QByteArray name = QFile::encodeName(FileNameOf(target));
      const TyaLinkResult result = LinkNoReplace(FFile, FFolder, FName, folder, name);
      if (result == ylrOtherFileSystem) {
        const QString moved = CopyTo(folder, folderPath, target);
        release();
        return moved;
      }
      if (result == ylrLinked) {
        FMoved = true;
        ::unlinkat(FFolder, FName.constData(), 0);
        const int file = FFile;
        FFile = -1;
        if (::close(file) != 0) {
          const int error = errno;
          ::unlinkat(folder, name.constData(), 0);
          errno = error;
          ThrowSystemError(QStringLiteral("Write error"));
        }
        NoteFileNameTaken(target);
        release();
        return folderPath + PathDelim + FileNameOf(target);
      }
      const QString next = GetUniqueFileName(AFileName, QStringLiteral("(%d)"));
      if (next.isEmpty() || next == target)
        throw std::runtime_error("No free file name");
      target = next;
    }
  } catch (...) {
    release();
    throw;
  }
}

QString TyaPartFile::CopyTo(int AFolder, const QString &AFolderPath, const QString &AFileName) {
  auto copy = std::shared_ptr<TyaPartFile>(new TyaPartFile);
  copy->FFolderPath = AFolderPath;
  copy->FFolder = ::fcntl(AFolder, F_DUPFD_CLOEXEC, 0);
  copy->FFile = CreatePartFile(copy->FFolder, QStringLiteral("download"), copy->FName);
  if (copy->FFolder < 0 || copy->FFile < 0)
    ThrowSystemError(QStringLiteral("Cannot create file"));
  const off_t size = ::lseek(FFile, 0, SEEK_END);
  off_t from = 0, to = 0;
  while (from < size) {
    const ssize_t n = ::copy_file_range(FFile, &from, copy->FFile, &to, size_t(size - from), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      ThrowSystemError(QStringLiteral("Write error"));
  }
  return copy->MoveTo(AFolderPath + PathDelim + FileNameOf(AFileName));
}

// ---------------------------------------------------------------------------------------------

TyaSliceDevice::TyaSliceDevice(TyaPartFile &APart, qint64 AStart, qint64 AEnd, std::function<bool()> AMayStart)
    : FPart(APart), FEnd(AEnd >= 0 ? AEnd + 1 : std::numeric_limits<qint64>::max()), FMayStart(std::move(AMayStart)) {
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
  if (!FPart.Write(AData, ACount, pos())) {
    setErrorString(errno == ENOSPC || errno == EDQUOT ? NotEnoughDiskSpaceText()
                                                      : QString::fromLocal8Bit(std::strerror(errno)));
    return -1;
  }
  return ACount;
}
