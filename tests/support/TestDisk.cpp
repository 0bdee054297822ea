#include "tests/support/TestDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

TestDisk::~TestDisk() {
  if (FMounted)
    ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

bool TestDisk::Mount(QString *AReason, int ASizeKiB) {
  const QByteArray options = "size=" + QByteArray::number(ASizeKiB) + "k";
  if (!FDir.isValid() ||
      ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
    if (AReason)
      *AReason = QStringLiteral("no tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  FMounted = true;
  return true;
}

QString TestDisk::Path() const { return FDir.path() + QLatin1Char('/'); }

bool TestDisk::Fill() {
  const int file = ::open(QFile::encodeName(Path() + QStringLiteral(".filler")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0)
    return false;
  const QByteArray block(4096, 'f');
  while (::write(file, block.constData(), size_t(block.size())) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(file);
  return full;
}

void TestDisk::Unfill() { QFile::remove(Path() + QStringLiteral(".filler")); }

bool TestDisk::SetReadOnly() {
  return FMounted &&
         ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
