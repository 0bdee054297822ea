// The part file of a download: stale part files swept, live ones kept by their lock, the move to
// a final name relative to the folder handle (a renamed folder or a symlink put in its place).

#include "Lib/Download/yPartFile.h"
#include "tests/Download/DownloadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// An open file holding an open file description lock, as a live run holds its part file.
class HeldFile {
public:
  explicit HeldFile(const QString &AFileName) {
    FFile = ::open(QFile::encodeName(AFileName).constData(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    FLocked = FFile >= 0 && ::fcntl(FFile, F_OFD_SETLK, &lock) == 0;
  }
  ~HeldFile() {
    if (FFile >= 0)
      ::close(FFile);
  }
  bool Locked() const { return FLocked; }

private:
  int FFile = -1;
  bool FLocked = false;
};

QStringList PartFilesIn(const QString &AFolder) {
  return QDir(AFolder).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(PartFile, StalePartFilesGoLiveOnesAndOtherFilesStay) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TyaStalePartFiles::NewRun();
  struct Case {
    const char *Name;
    bool Held;
    bool Stays;
  };
  const Case cases[] = {
      {".download.3kq9x1.part", false, false}, // left by a killed run
      {".photo.jpg.a0.part", false, false},    // a part file of any base name
      {".download.7zz.part", true, true},      // held by a live run
      {".download.part", false, true},         // no random part: not ours
      {".download.ABC.part", false, true},     // not a name we make
      {"download.3kq9x1.part", false, true},   // not hidden
      {"notes.txt", false, true},
  };
  std::vector<std::unique_ptr<HeldFile>> held;
  for (const Case &c : cases) {
    WriteTestFile(dir.path(), QString::fromLatin1(c.Name), "data");
    if (c.Held) {
      held.push_back(std::make_unique<HeldFile>(QDir(dir.path()).filePath(QString::fromLatin1(c.Name))));
      ASSERT_TRUE(held.back()->Locked());
    }
  }
  {
    const std::shared_ptr<TyaPartFile> part = TyaPartFile::Create(dir.path());
    const QStringList withFirst = FolderFiles(dir.path());
    // A second download in the folder keeps the first one's part file: it is held.
    const std::shared_ptr<TyaPartFile> second = TyaPartFile::Create(dir.path());
    for (const QString &name : withFirst)
      EXPECT_TRUE(FolderFiles(dir.path()).contains(name)) << name.toStdString();
  }
  // Dropped, both part files of this process are gone as well.
  QStringList stays;
  for (const Case &c : cases)
    if (c.Stays)
      stays << QString::fromLatin1(c.Name);
  stays.sort();
  EXPECT_EQ(FolderFiles(dir.path()), stays);
}

// Listing a folder for every file made a folder of 100,000 files slow: it is swept when a run
// first makes a part file there, and again in the next run.
TEST(PartFile, AFolderIsSweptOncePerRun) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto stale = [&](const char *AName) {
    WriteTestFile(dir.path(), QString::fromLatin1(AName), "left by a killed run");
    return QDir(dir.path()).filePath(QString::fromLatin1(AName));
  };
  TyaStalePartFiles::NewRun();
  const QString first = stale(".download.aaa.part");
  TyaPartFile::Create(dir.path());
  EXPECT_FALSE(QFile::exists(first));

  const QString second = stale(".download.bbb.part");
  TyaPartFile::Create(dir.path());
  TyaPartFile::Create(dir.path() + QStringLiteral("/."));
  EXPECT_TRUE(QFile::exists(second));

  TyaStalePartFiles::NewRun();
  TyaPartFile::Create(dir.path());
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_TRUE(PartFilesIn(dir.path()).isEmpty());
}

// The folder is opened once: renamed meanwhile, the file lands in it under its new name (folders
// below it included), and a symlink put in the old place is never written through.
TEST(PartFile, TheFileFollowsTheFolderHandle) {
  for (const QString &relative : {QStringLiteral("f.bin"), QStringLiteral("sub/deeper/f.bin")}) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString out = base.path() + QStringLiteral("/out");
    const QString moved = base.path() + QStringLiteral("/moved");
    const QString elsewhere = base.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(elsewhere));
    const std::shared_ptr<TyaPartFile> part = TyaPartFile::Create(out);
    ASSERT_TRUE(part->Write("abc", 3, 0));
    ASSERT_TRUE(QDir().rename(out, moved));
    ASSERT_TRUE(QFile::link(elsewhere, out));
    ASSERT_TRUE(part->Write("def", 3, 3));
    EXPECT_EQ(part->MoveTo(out + QLatin1Char('/') + relative), moved + QLatin1Char('/') + relative);
    EXPECT_EQ(FileSha256(moved + QLatin1Char('/') + relative), Sha256("abcdef")) << relative.toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << relative.toStdString();
    EXPECT_TRUE(PartFilesIn(moved).isEmpty());
  }
}
