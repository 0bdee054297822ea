// The part file of a download: stale part files swept, live ones kept by their lock, the move to
// a final name relative to the folder handle (a renamed folder or a symlink put in its place).

#include "Lib/Download/yPartFile.h"
#include "Lib/Download/ySegmentMap.h"
#include "tests/Download/DownloadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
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
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << relative.toStdString();
    EXPECT_TRUE(PartFilesIn(moved).isEmpty());
  }
}

namespace {

QByteArray ValidMap(qint64 ASize = 10) {
  TyaSegmentMap map;
  map.Url = QStringLiteral("http://127.0.0.1/a.bin");
  map.FileSize = ASize;
  map.ETag = QStringLiteral("\"e\"");
  map.AddRange(0, 3);
  return map.ToText();
}

void SetAge(const QString &AFileName, int ADays) {
  const QByteArray name = QFile::encodeName(AFileName);
  struct timespec times[2] = {{::time(nullptr) - ADays * 24 * 3600, 0}, {::time(nullptr) - ADays * 24 * 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
}

} // namespace

// An unheld part file stays for resuming while it has a valid map and was written within the
// kept days; everything else left by earlier runs goes, maps without their part file too.
TEST(PartFile, KeptPartFilesStayWhileTheirMapIsValidAndRecent) {
  struct Case {
    const char *Part;
    const char *Map; // "valid", "corrupt", or none
    int AgeDays;
    int KeepDays;
    bool Stays;
  };
  const Case cases[] = {
      {".download.a1.part", "valid", 0, 7, true},
      {".download.a2.part", "valid", 6, 7, true},
      {".download.a3.part", "valid", 8, 7, false},   // too old
      {".download.a4.part", "valid", 0, 0, false},   // keeping is off
      {".download.a5.part", "corrupt", 0, 7, false}, // never a mixed file
      {".download.a6.part", nullptr, 0, 7, false},   // killed before its first map
      {nullptr, "valid", 0, 7, false},               // a map whose part file is gone
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString part = QString::fromLatin1(c.Part ? c.Part : ".download.gone.part");
    const QString map = part.chopped(5) + QStringLiteral(".map");
    if (c.Part) {
      WriteTestFile(dir.path(), part, "data");
      SetAge(dir.filePath(part), c.AgeDays);
    }
    if (c.Map)
      WriteTestFile(dir.path(), map, qstrcmp(c.Map, "valid") == 0 ? ValidMap() : ValidMap().replace("0 3", "0 4"));
    TyaPartFile::SetKeepDays(c.KeepDays);
    // Each case is a run of its own (a new folder may reuse a removed one's inode).
    TyaStalePartFiles::NewRun();
    TyaPartFile::Create(dir.path());
    TyaPartFile::SetKeepDays(7);
    QStringList expected;
    if (c.Stays)
      expected << part << map;
    expected.sort();
    EXPECT_EQ(FolderFiles(dir.path()), expected) << part.toStdString();
  }
}

// A kept part file: its map goes beside it, only for the data's own epoch; starting over empties
// both; dropped, it stays only when kept; moved into place, its map goes.
TEST(PartFile, KeptPartFileWithItsMap) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString partName = QStringLiteral(".download.k1.part");
  const QString mapName = QStringLiteral(".download.k1.map");
  {
    const std::shared_ptr<TyaPartFile> part = TyaPartFile::OpenKept(dir.path(), QStringLiteral("k1"));
    ASSERT_TRUE(part);
    // One holder at a time, this process included.
    EXPECT_FALSE(TyaPartFile::OpenKept(dir.path(), QStringLiteral("k1")));
    EXPECT_TRUE(part->ReadMap().isEmpty());
    ASSERT_TRUE(part->Write("abcd", 4, 0));
    const quint64 epoch = part->Epoch();
    ASSERT_TRUE(part->WriteMap(ValidMap(), epoch));
    EXPECT_EQ(part->ReadMap(), ValidMap());
    part->StartOver();
    EXPECT_TRUE(part->ReadMap().isEmpty());
    EXPECT_EQ(QFileInfo(dir.filePath(partName)).size(), 0);
    // A map made before the start-over never lands beside the new data.
    EXPECT_FALSE(part->WriteMap(ValidMap(), epoch));
    EXPECT_FALSE(QFile::exists(dir.filePath(mapName)));
    ASSERT_TRUE(part->Write("abcd", 4, 0));
    ASSERT_TRUE(part->WriteMap(ValidMap(), part->Epoch()));
    part->SetKept(true);
  }
  EXPECT_EQ(FolderFiles(dir.path()), QStringList({mapName, partName}));
  {
    const std::shared_ptr<TyaPartFile> part = TyaPartFile::OpenKept(dir.path(), QStringLiteral("k1"));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->ReadMap(), ValidMap());
    EXPECT_EQ(part->MoveTo(dir.filePath(QStringLiteral("a.bin"))), dir.filePath(QStringLiteral("a.bin")));
  }
  EXPECT_EQ(FolderFiles(dir.path()), QStringList({QStringLiteral("a.bin")}));
  {
    // Not kept: dropped with its map.
    const std::shared_ptr<TyaPartFile> part = TyaPartFile::OpenKept(dir.path(), QStringLiteral("k2"));
    ASSERT_TRUE(part && part->WriteMap(ValidMap(), part->Epoch()));
  }
  EXPECT_EQ(FolderFiles(dir.path()), QStringList({QStringLiteral("a.bin")}));
}

// A map left beside a part file that holds nothing (emptied or made anew since) names bytes that
// are not there: resuming by it would save a file with holes, so it is not read.
TEST(PartFile, AMapBesideAnEmptyPartFileIsNotRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteTestFile(dir.path(), QStringLiteral(".download.e1.part"), "");
  WriteTestFile(dir.path(), QStringLiteral(".download.e1.map"), ValidMap());
  const std::shared_ptr<TyaPartFile> part = TyaPartFile::OpenKept(dir.path(), QStringLiteral("e1"));
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->ReadMap().isEmpty());
}

// A part file another run holds, or another user owns, is neither reused nor its map read.
TEST(PartFile, KeptPartFilesOfOthersAreLeftAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteTestFile(dir.path(), QStringLiteral(".download.h1.part"), "held");
  HeldFile held(dir.filePath(QStringLiteral(".download.h1.part")));
  ASSERT_TRUE(held.Locked());
  EXPECT_FALSE(TyaPartFile::OpenKept(dir.path(), QStringLiteral("h1")));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral(".download.h1.part"))));

  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  const QString part = WriteTestFile(dir.path(), QStringLiteral(".download.o1.part"), "theirs");
  const QString map = WriteTestFile(dir.path(), QStringLiteral(".download.o1.map"), ValidMap());
  ASSERT_EQ(::chown(QFile::encodeName(part).constData(), 65534, 65534), 0);
  EXPECT_FALSE(TyaPartFile::OpenKept(dir.path(), QStringLiteral("o1")));
  QFile theirs(part);
  ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
  EXPECT_EQ(theirs.readAll(), QByteArray("theirs"));
  // A map another user put beside our part file is not read either.
  const std::shared_ptr<TyaPartFile> mine = TyaPartFile::OpenKept(dir.path(), QStringLiteral("m1"));
  ASSERT_TRUE(mine);
  ASSERT_EQ(::chown(QFile::encodeName(map).constData(), 65534, 65534), 0);
  ASSERT_TRUE(QFile::rename(map, dir.filePath(QStringLiteral(".download.m1.map"))));
  EXPECT_TRUE(mine->ReadMap().isEmpty());
}
