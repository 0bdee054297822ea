#include "Lib/Download/yPartFile.h"

#include "Lib/Download/ySegmentMap.h"
#include "Lib/Download/yUrlUtils.h"
#include "Lib/platform/yLangStr.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <atomic>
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
#include <time.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowSystemError(const QString &AWhat) {
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT)
    throw std::runtime_error(NotEnoughDiskSpaceText().toStdString());
  throw std::runtime_error(
      QStringLiteral("%1: %2").arg(AWhat, QString::fromLocal8Bit(std::strerror(error))).toStdString());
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

std::atomic<int> KeepPartDays{7};
// Files smaller than this are only checked against the free space, not reserved.
constexpr qint64 MinReservedBytes = 1024 * 1024;
// A map is a few hundred bytes; one far beyond that is not one we wrote.
constexpr qint64 MaxMapBytes = 8 * 1024 * 1024;

QByteArray MapNameOf(const QByteArray &APartName) { return APartName.chopped(5) + ".map"; }
QByteArray MapTempNameOf(const QByteArray &APartName) { return MapNameOf(APartName) + ".tmp"; }

// The text of AName in AFolder when it is a regular file of this user of at most MaxMapBytes.
QByteArray ReadOwnFile(int AFolder, const QByteArray &AName) {
  const int file = ::openat(AFolder, AName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0)
    return QByteArray();
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size > MaxMapBytes) {
    ::close(file);
    return QByteArray();
  }
  QFile reader;
  reader.open(file, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
  return reader.read(MaxMapBytes);
}

// An unheld part file is kept for a later run when it has a valid map and was written lately.
bool KeptForResume(int AFolder, const QByteArray &AName, const struct stat &AInfo) {
  const int days = KeepPartDays.load();
  if (days <= 0 || ::time(nullptr) - AInfo.st_mtime > qint64(days) * 24 * 3600)
    return false;
  TyaSegmentMap map;
  return TyaSegmentMap::Parse(ReadOwnFile(AFolder, MapNameOf(AName)), map);
}

// Takes the part file's lock for this open file; false when a live run holds it. A file system
// without locks goes without.
bool LockPartFile(int AFile) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(AFile, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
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
  // Open file description locks (not process locks): another part file of this process that
  // sweeps the folder sees this one as held, too.
  if (file >= 0)
    LockPartFile(file);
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
  QList<QByteArray> maps;
  while (const dirent *entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name.startsWith(".download.") && (name.endsWith(".map") || name.endsWith(".map.tmp")))
      maps.append(name);
    if (!IsStale(AFolder, entry->d_name))
      continue;
    ::unlinkat(AFolder, entry->d_name, 0);
    ::unlinkat(AFolder, MapNameOf(name).constData(), 0);
    ::unlinkat(AFolder, MapTempNameOf(name).constData(), 0);
  }
  ::closedir(dir);
  // Maps whose part file is gone.
  for (const QByteArray &map : maps) {
    const QByteArray part = map.left(map.lastIndexOf(".map")) + ".part";
    struct stat info {};
    if (::fstatat(AFolder, part.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        ::fstatat(AFolder, map.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_uid == ::geteuid())
      ::unlinkat(AFolder, map.constData(), 0);
  }
}

bool TyaStalePartFiles::IsStale(int AFolder, const char *AName) {
  if (!IsPartFileName(AName))
    return false;
  const int file = ::openat(AFolder, AName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0)
    return false;
  struct stat info {};
  // Part files of live runs are locked (CreatePartFile, OpenKept); another user's part files are
  // theirs to sweep; a part file with a valid map written lately waits to be resumed.
  const bool stale = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                     !HeldByOther(file) && !KeptForResume(AFolder, QByteArray(AName), info);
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

std::shared_ptr<TyaPartFile> TyaPartFile::OpenKept(const QString &AFolder, const QString &AKey) {
  auto part = std::shared_ptr<TyaPartFile>(new TyaPartFile);
  part->FFolderPath = QDir::cleanPath(AFolder);
  part->FFolder = ::open(QFile::encodeName(part->FFolderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (part->FFolder < 0)
    return nullptr;
  TyaStalePartFiles::SweepOnce(part->FFolder);
  part->FName = QFile::encodeName(QStringLiteral(".download.%1.part").arg(AKey));
  part->FFile = ::openat(part->FFolder, part->FName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat info {
  }, named{};
  // Someone else's file is neither written nor read; the name must still be this file once it is
  // locked (a sweep of another run may have removed it just before).
  const bool usable = part->FFile >= 0 && ::fstat(part->FFile, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == ::geteuid() && LockPartFile(part->FFile) &&
                      ::fstatat(part->FFolder, part->FName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      named.st_dev == info.st_dev && named.st_ino == info.st_ino;
  if (!usable) {
    // Not ours to remove either.
    part->FMoved = true;
    return nullptr;
  }
  part->FNoMapOfItsBytes = info.st_size == 0;
  return part;
}

void TyaPartFile::SetKeepDays(int ADays) { KeepPartDays = ADays; }

int TyaPartFile::KeepDays() { return KeepPartDays.load(); }

TyaPartFile::~TyaPartFile() {
  // The name goes while the lock is still held: once the file is closed, the next attempt may
  // open and lock a new file of the same name, which must not lose its name then.
  if (!FMoved && !FKept && !FName.isEmpty()) {
    ::unlinkat(FFolder, FName.constData(), 0);
    RemoveMap();
  }
  if (FFile >= 0)
    ::close(FFile);
  if (FFolder >= 0)
    ::close(FFolder);
}

QByteArray TyaPartFile::MapName() const { return FName.startsWith(".download.") ? MapNameOf(FName) : QByteArray(); }

void TyaPartFile::RemoveMap() {
  const QByteArray map = MapName();
  if (map.isEmpty() || !FMapMayExist)
    return;
  ::unlinkat(FFolder, map.constData(), 0);
  ::unlinkat(FFolder, MapTempNameOf(FName).constData(), 0);
  FMapMayExist = false;
}

QByteArray TyaPartFile::ReadMap() const {
  std::lock_guard<std::mutex> lock(FLock);
  const QByteArray map = MapName();
  return map.isEmpty() || FNoMapOfItsBytes ? QByteArray() : ReadOwnFile(FFolder, map);
}

bool TyaPartFile::WriteMap(const QByteArray &AText, quint64 AEpoch) {
  std::lock_guard<std::mutex> lock(FLock);
  const QByteArray map = MapName();
  if (FFile < 0 || FMoved || map.isEmpty() || AEpoch != FEpoch)
    return false;
  // The data first: once the map names a range, its bytes are on the disk.
  int result;
  do
    result = ::fdatasync(FFile);
  while (result != 0 && errno == EINTR);
  if (result != 0)
    return false;
  const QByteArray temporary = MapTempNameOf(FName);
  FMapMayExist = true;
  FNoMapOfItsBytes = false;
  const int file =
      ::openat(FFolder, temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0)
    return false;
  QFile writer;
  writer.open(file, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
  bool written = writer.write(AText) == AText.size();
  writer.close();
  written = written && writer.error() == QFileDevice::NoError;
  if (!written || ::renameat(FFolder, temporary.constData(), FFolder, map.constData()) != 0) {
    ::unlinkat(FFolder, temporary.constData(), 0);
    return false;
  }
  return true;
}

quint64 TyaPartFile::Epoch() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FEpoch;
}

void TyaPartFile::StartOver() {
  std::lock_guard<std::mutex> lock(FLock);
  ++FEpoch;
  RemoveMap();
  // An empty file is not truncated: ext4 would take a truncation to zero for a file being
  // replaced and write the data out when the file is closed, on the main thread.
  struct stat info {};
  if (FFile >= 0 && (::fstat(FFile, &info) != 0 || info.st_size > 0))
    ::ftruncate(FFile, 0);
}

void TyaPartFile::Reserve(qint64 ASize) {
  struct statvfs disk {};
  if (::fstatvfs(FFile, &disk) == 0 && qint64(disk.f_bavail) * qint64(disk.f_frsize) < ASize)
    throw std::runtime_error(NotEnoughDiskSpaceText().toStdString());
  // A small file arrives in a few writes and cannot end up in pieces; reserving it costs more
  // than its transfer.
  if (ASize < MinReservedBytes)
    return;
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
        std::lock_guard<std::mutex> lock(FLock);
        FMoved = true;
        ::unlinkat(FFolder, FName.constData(), 0);
        RemoveMap();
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
