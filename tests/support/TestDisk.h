#pragma once
// A small tmpfs of the test's own, for the faults of a real disk: full, or read-only. Mounting
// needs root (or a user namespace with mount rights): where it is refused, Mount says why and the
// test skips that case. Unmounted (lazily) when the object goes.
//
//   TestDisk disk;
//   QString why;
//   if (!disk.Mount(&why)) GTEST_SKIP() << why.toStdString();
//   ... write the old files below disk.Path() ...
//   ASSERT_TRUE(disk.Fill());

#include <QString>
#include <QTemporaryDir>

class TestDisk {
public:
  ~TestDisk();
  // Mounts a tmpfs of ASizeKiB at Path(). False with the reason when refused.
  bool Mount(QString *AReason, int ASizeKiB = 1024);
  // The mount point, with a trailing "/".
  QString Path() const;
  // Takes the free space with a filler file, so the next write finds the disk full.
  bool Fill();
  // Gives the filler's space back.
  void Unfill();
  // Remounts the disk read-only.
  bool SetReadOnly();

private:
  QTemporaryDir FDir;
  bool FMounted = false;
};
