/*
 * Keeps fetched bodies as files in one temporary folder and finds them again by URL. A body enters
 * through Put, or through NewFile and the caller's own writing; both ways end in Adopt, which
 * books the entry and its bytes. FLock guards the folder, the hash and the counters, but bodies
 * are read and written outside it, so a Clear can come in between.
 */
#include "Lib/Download/yPreviewStore.h"

#include "Lib/Download/yPartFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QString Key(const QString &AUrl) { return AUrl.trimmed().toCaseFolded(); }
} // namespace

TyaPreviewStore::TyaPreviewStore() = default;

TyaPreviewStore::~TyaPreviewStore() = default;

// Call with FLock held. A folder that could not be made stays as an invalid object, so the answer
// is empty until Clear drops it.
QString TyaPreviewStore::Folder() {
  if (!FDir)
    FDir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("kestrup-preview-XXXXXX")));
  return FDir->isValid() ? FDir->path() : QString();
}

bool TyaPreviewStore::Reserve(qint64 ASize) {
  // Subtracting instead of adding ASize avoids an overflow. With 1000 allowed and 900 kept, 100
  // fits and 101 does not; a limit set below FBytes refuses even an empty file.
  if (ASize < 0 || ASize > FMaxBytes - FBytes)
    return false;
  FBytes += ASize;
  return true;
}

bool TyaPreviewStore::Put(const QString &AUrl, const TyaStoredFile &AInfo, const QByteArray &AData) {
  std::unique_ptr<QFile> file = NewFile();
  if (!file)
    return false;
  // The flush brings out a write error that buffering could hide until the close.
  const bool written = file->write(AData) == AData.size() && file->flush();
  file->close();
  TyaStoredFile info = AInfo;
  info.FileName = file->fileName();
  info.Size = AData.size();
  if (!written) {
    file->remove();
    return false;
  }
  return Adopt(AUrl, info);
}

std::unique_ptr<QFile> TyaPreviewStore::NewFile() {
  QString name;
  {
    std::lock_guard<std::mutex> lock(FLock);
    const QString folder = Folder();
    if (folder.isEmpty())
      return nullptr;
    // The counter runs on after Clear, so no name is given twice.
    name = QDir(folder).filePath(QStringLiteral("f%1").arg(++FNextName));
  }
  auto file = std::make_unique<QFile>(name);
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return nullptr;
  return file;
}

bool TyaPreviewStore::Adopt(const QString &AUrl, const TyaStoredFile &AInfo) {
  std::lock_guard<std::mutex> lock(FLock);
  const QString key = Key(AUrl);
  const auto present = FFiles.constFind(key);
  // A file made before the last Clear belongs to nobody; a file already kept stays, and the new
  // copy is not needed.
  const bool current = FDir && AInfo.FileName.startsWith(FDir->path() + QLatin1Char('/'));
  // Reserve is asked last because it books the bytes: a stale or duplicate file must not count. A
  // duplicate still answers true, as its URL is kept.
  if (!current || present != FFiles.constEnd() || !Reserve(AInfo.Size)) {
    QFile::remove(AInfo.FileName);
    return present != FFiles.constEnd();
  }
  FFiles.insert(key, AInfo);
  return true;
}

std::optional<TyaStoredFile> TyaPreviewStore::Find(const QString &AUrl) const {
  std::lock_guard<std::mutex> lock(FLock);
  const auto found = FFiles.constFind(Key(AUrl));
  if (found == FFiles.constEnd())
    return std::nullopt;
  return *found;
}

QByteArray TyaPreviewStore::Read(const QString &AUrl, qint64 AMaxBytes) const {
  const std::optional<TyaStoredFile> stored = Find(AUrl);
  if (!stored)
    return QByteArray();
  QFile file(stored->FileName);
  return file.open(QIODevice::ReadOnly) ? file.read(AMaxBytes) : QByteArray();
}

void TyaPreviewStore::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  FFiles.clear();
  FBytes = 0;
  // A new folder for what comes next; the old one goes with its files.
  FDir.reset();
}

qint64 TyaPreviewStore::MaxBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FMaxBytes;
}

void TyaPreviewStore::SetMaxBytes(qint64 AValue) {
  std::lock_guard<std::mutex> lock(FLock);
  FMaxBytes = AValue;
}

qint64 TyaPreviewStore::Bytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FBytes;
}

int TyaPreviewStore::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FFiles.size();
}

TyaPreviewStore &PreviewStore() {
  static TyaPreviewStore store;
  return store;
}

bool CopyStoredFile(const TyaStoredFile &AFile, TyaPartFile &APart) {
  QFile file(AFile.FileName);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QByteArray chunk;
  qint64 position = 0;
  // An empty chunk means the end or a read error; comparing with Size afterwards tells which.
  // 600000 bytes go out at positions 0, 262144 and 524288.
  while (!(chunk = file.read(256 * 1024)).isEmpty()) {
    if (!APart.Write(chunk.constData(), chunk.size(), position))
      return false;
    position += chunk.size();
  }
  return position == AFile.Size;
}
