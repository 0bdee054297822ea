/*
 * Takes flock locks by trying without blocking and sleeping between tries, which is what lets a
 * time-out apply; OpenLockedFile adds a check that the path still leads to the locked file.
 */
#include "Lib/platform/yFileLock.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

bool LockFile(QFileDevice &AFile, TyaFileLockMode AMode, int ATimeoutMs) {
  const int op = (AMode == yflShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  QDeadlineTimer deadline(ATimeoutMs);
  for (;;) {
    if (::flock(AFile.handle(), op) == 0)
      return true;
    // Only a lock held elsewhere or an interrupted call is worth another try.
    if (errno != EWOULDBLOCK && errno != EINTR)
      return false;
    if (deadline.hasExpired())
      return false;
    QThread::msleep(10);
  }
}

bool IsSameFile(const QFileDevice &AFile, const QString &APath) {
  struct stat open {
  }, named{};
  if (::fstat(AFile.handle(), &open) != 0 || ::stat(QFile::encodeName(APath).constData(), &named) != 0)
    return false;
  // An inode number is unique only within its device, so both must match.
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool OpenLockedFile(QFile &AFile, QIODevice::OpenMode AOpenMode, TyaFileLockMode AMode, int ATimeoutMs) {
  QDeadlineTimer deadline(ATimeoutMs);
  for (;;) {
    if (!AFile.open(AOpenMode))
      return false;
    // Reopening does not restart the clock: each round gets only the time left.
    if (!LockFile(AFile, AMode, int(deadline.remainingTime()))) {
      AFile.close();
      return false;
    }
    if (IsSameFile(AFile, AFile.fileName()))
      return true;
    AFile.close();
    if (deadline.hasExpired())
      return false;
  }
}
