#pragma once
// Advisory whole-file locks (flock) between our own processes: readers hold a shared lock
// while a file is open, a writer holds the exclusive lock while it replaces the file. Locks
// belong to the open file, so two opens in one process exclude each other too; closing the
// file releases its lock. Waiting is bounded: a holder that never lets go is an error, not a hang.

#include <QFile>

enum TyaFileLockMode { yflShared, yflExclusive };

constexpr int yaFileLockTimeoutMs = 10000;

// Takes (or converts to) AMode on the open file. False when the time-out passed first.
bool LockFile(QFileDevice &AFile, TyaFileLockMode AMode, int ATimeoutMs = yaFileLockTimeoutMs);

// Opens AFile (its file name set) with AOpenMode and takes AMode on it. A writer may have
// replaced the path while we waited; then the lock sits on a dead file, so open again.
// False (file closed) when the file cannot be opened or the lock not taken in time.
bool OpenLockedFile(QFile &AFile, QIODevice::OpenMode AOpenMode, TyaFileLockMode AMode,
                    int ATimeoutMs = yaFileLockTimeoutMs);

// True when APath still names the file that AFile has open.
bool IsSameFile(const QFileDevice &AFile, const QString &APath);
