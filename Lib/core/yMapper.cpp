#include "Lib/core/yMapper.h"

#include "Lib/core/yMessageLink.h"
#include "Lib/platform/yProgramFolder.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char cPlugInMapName[] = "yPlugInMapSign";
const char cMainMapName[] = "yMainMapSign";
const off_t cBlockSize = 1024;

QByteArray OwnBlockName(const char *ABaseName) {
  return TyaMapperHandler::BlockName(QLatin1String(ABaseName), getuid()).toLocal8Bit();
}

void Unmap(quint32 *&AView) {
  if (AView)
    munmap(AView, cBlockSize);
  AView = nullptr;
}
} // namespace

TyaMapperHandler::TyaMapperHandler(bool ACreate) : FCreator(ACreate) {
  if (ACreate)
    CreateMappedFiles();
  else
    OpenMappedFiles();
}

TyaMapperHandler::~TyaMapperHandler() { CloseMappedFiles(); }

QString TyaMapperHandler::BlockName(const QString &ABaseName, uid_t AUid) {
  const QByteArray folderKey =
      QCryptographicHash::hash(ProgramFolder().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  return QLatin1Char('/') + ABaseName + QLatin1Char('-') + QString::number(AUid) + QLatin1Char('-') +
         QLatin1String(folderKey);
}

quint32 *TyaMapperHandler::MapBlock(const QString &ABaseName, bool ACreate) {
  const QByteArray name = BlockName(ABaseName, getuid()).toLocal8Bit();
  // Readable and writable by this user only.
  const int fd = shm_open(name.constData(), O_RDWR | O_CLOEXEC | (ACreate ? O_CREAT : 0), S_IRUSR | S_IWUSR);
  if (fd < 0)
    return nullptr;
  struct stat info {};
  // A block of another owner (a name taken before us) is not ours to use.
  bool usable = fstat(fd, &info) == 0 && info.st_uid == getuid();
  if (usable && info.st_size < cBlockSize)
    usable = ACreate && ftruncate(fd, cBlockSize) == 0;
  void *view = usable ? mmap(nullptr, cBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);
  return view == MAP_FAILED ? nullptr : static_cast<quint32 *>(view);
}

void TyaMapperHandler::CreateMappedFiles() {
  if (!FMapView)
    FMapView = MapBlock(QLatin1String(cPlugInMapName), true);
  if (!FMapMainInstance)
    FMapMainInstance = MapBlock(QLatin1String(cMainMapName), true);
}

void TyaMapperHandler::OpenMappedFiles() {
  if (!FMapView)
    FMapView = MapBlock(QLatin1String(cPlugInMapName), false);
  if (!FMapMainInstance)
    FMapMainInstance = MapBlock(QLatin1String(cMainMapName), false);
}

void TyaMapperHandler::CloseMappedFiles() {
  Clear();
  // Also the blocks a crashed main program left behind, which this one attached to.
  if (FCreator && FMapView)
    shm_unlink(OwnBlockName(cPlugInMapName).constData());
  if (FCreator && FMapMainInstance)
    shm_unlink(OwnBlockName(cMainMapName).constData());
  Unmap(FMapView);
  Unmap(FMapMainInstance);
}

qint32 TyaMapperHandler::GetData() const { return FMapView ? qint32(*FMapView) : 0; }

void TyaMapperHandler::SetData(qint32 AData, bool ANotify) {
  if (!FMapView)
    return;
  *FMapView = quint32(AData);
  const quint32 window = GetMainInstance();
  if (ANotify && window != 0)
    SendWindowMessage(window, RegisterWindowMessage(QStringLiteral("yMessageSign")));
}

void TyaMapperHandler::Clear() {
  if (FMapView)
    *FMapView = 0;
  if (FMapMainInstance)
    *FMapMainInstance = 0;
}

quint32 TyaMapperHandler::GetMainInstance() const { return FMapMainInstance ? *FMapMainInstance : 0; }

void TyaMapperHandler::SetMainInstance(quint32 AHandle) {
  if (FMapMainInstance)
    *FMapMainInstance = AHandle;
}
