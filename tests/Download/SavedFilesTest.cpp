// The record of what earlier runs saved into a folder: read back line by line
// (lines cut short or altered are passed over), the last line of a URL counting, a file counting
// only while it is still there with its size, and nobody else's record read.

#include "Lib/Download/ySavedFiles.h"
#include "tests/Download/DownloadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The entity tag is the same fixed value in each entry, quotes included, so a test can check that
// a tag containing quotes survives the trip through the record.
TyaSavedFile Saved(const QString &AUrl, qint64 ASize, const QString &AName) {
  TyaSavedFile file;
  file.Url = AUrl;
  file.Size = ASize;
  file.ETag = QStringLiteral("\"t\"");
  file.Name = AName;
  return file;
}

// Puts bytes into the record without going through TyaSavedFiles, so a test can plant lines that
// Append would not produce. Opening for append makes a missing file but not a missing folder, so a
// regular Append has to come first. A failed ASSERT here leaves only this helper, not the calling
// test.
void AppendRaw(const QString &AFolder, const QByteArray &AText) {
  QFile record(TyaSavedFiles::RecordFileName(AFolder));
  ASSERT_TRUE(record.open(QIODevice::Append));
  record.write(AText);
}

} // namespace

TEST(SavedFiles, AFileCountsWhileItIsThereWithItsSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteTestFile(dir.path(), QStringLiteral("a.jpg"), "12345");
  WriteTestFile(dir.path(), QStringLiteral("img/b.jpg"), "123");
  // 12 bytes on disk against the 3 recorded below, so the entry loads but does not count as there.
  WriteTestFile(dir.path(), QStringLiteral("c.jpg"), "changed size");
  ASSERT_TRUE(TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/a.jpg"), 5, QStringLiteral("a.jpg"))));
  ASSERT_TRUE(
      TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/b.jpg"), 3, QStringLiteral("img/b.jpg"))));
  ASSERT_TRUE(TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/c.jpg"), 3, QStringLiteral("c.jpg"))));
  ASSERT_TRUE(
      TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/gone.jpg"), 1, QStringLiteral("gone.jpg"))));
  // Saved again under another name: the last line counts.
  WriteTestFile(dir.path(), QStringLiteral("a(1).jpg"), "1234567");
  ASSERT_TRUE(
      TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/a.jpg"), 7, QStringLiteral("a(1).jpg"))));
  // Lines that do not read back, and a last line cut short by a crash.
  AppendRaw(dir.path(), "not json\n{\"url\":\"http://h/x.jpg\",\"size\":-1,\"name\":\"x.jpg\"}\n"
                        "{\"url\":\"http://h/y.jpg\",\"size\":1,\"name\":\"../y.jpg\"}\n"
                        "{\"url\":\"http://h/z.jpg\",\"size\":1,\"name\":\"/etc/z\"}\n"
                        "{\"url\":\"http://h/b.jpg\",\"size\":3,\"na");
  const TyaSavedFiles record = TyaSavedFiles::Load(dir.path());
  // a, b, c and gone: the two lines for a.jpg make one entry, and files missing or of another size
  // still count here. This number is what shows that x, y and z were refused, since StillThere
  // would be false for them anyway, no such files having been written.
  EXPECT_EQ(record.Count(), 4);
  const struct {
    const char *Url;
    bool There;
  } cases[] = {{"http://h/a.jpg", true},     {"http://h/b.jpg", true},   {"http://h/c.jpg", false},
               {"http://h/gone.jpg", false}, {"http://h/x.jpg", false},  {"http://h/y.jpg", false},
               {"http://h/z.jpg", false},    {"http://h/new.jpg", false}};
  // b.jpg stays true although the cut-off last line names its URL: a broken line does not displace
  // the good one before it.
  for (const auto &c : cases)
    EXPECT_EQ(record.StillThere(QString::fromLatin1(c.Url)), c.There) << c.Url;
  // Stops the test before the pointer is dereferenced below.
  ASSERT_TRUE(record.Find(QStringLiteral("http://h/a.jpg")));
  EXPECT_EQ(record.Find(QStringLiteral("http://h/a.jpg"))->Name, QStringLiteral("a(1).jpg"));
  EXPECT_EQ(record.Find(QStringLiteral("http://h/a.jpg"))->ETag, QStringLiteral("\"t\""));
}

TEST(SavedFiles, ALongRecordIsWrittenAnewAndOnlyTheOwnersIsRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteTestFile(dir.path(), QStringLiteral("a.jpg"), "12345");
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/a.jpg"), 5, QStringLiteral("a.jpg"))));
  // Loaded before the raw file is read below: by then the 300 lines for one URL must have shrunk
  // to one.
  EXPECT_TRUE(TyaSavedFiles::Load(dir.path()).StillThere(QStringLiteral("http://h/a.jpg")));
  const QString recordName = TyaSavedFiles::RecordFileName(dir.path());
  QFile record(recordName);
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  EXPECT_EQ(record.readAll().count('\n'), 1);
  EXPECT_EQ(record.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
  // The save folder holds the downloaded files only.
  EXPECT_EQ(FolderFiles(dir.path()), QStringList({QStringLiteral("a.jpg")}));
  // Another spelling of the same folder must lead to the same record, or a later run would not
  // find it.
  EXPECT_EQ(TyaSavedFiles::RecordFileName(dir.path() + QStringLiteral("/./")), recordName);

  // The checks above have already run for every user; only the part below needs root.
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  // Root can open the file whoever owns it, so the empty result and the refused Append below must
  // come from a check of the owner, not from a failed open.
  ASSERT_EQ(::chown(QFile::encodeName(recordName).constData(), 65534, 65534), 0);
  EXPECT_EQ(TyaSavedFiles::Load(dir.path()).Count(), 0);
  EXPECT_FALSE(TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/b.jpg"), 1, QStringLiteral("b.jpg"))));
}

TEST(SavedFiles, ARecordWhoseFolderWasRemovedMeanwhileIsMadeAgain) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/a.jpg"), 1, QStringLiteral("a.jpg"))));
  // The folder that holds the record file, taken by dropping the file name.
  const QString records = QFileInfo(TyaSavedFiles::RecordFileName(dir.path())).path();
  ASSERT_TRUE(QDir(records).removeRecursively());
  ASSERT_TRUE(TyaSavedFiles::Append(dir.path(), Saved(QStringLiteral("http://h/b.jpg"), 1, QStringLiteral("b.jpg"))));
  const TyaSavedFiles record = TyaSavedFiles::Load(dir.path());
  // Only b.jpg: the line for a.jpg went with the folder. Neither file was ever written, so the
  // entry is looked up with Find, as StillThere would be false.
  EXPECT_EQ(record.Count(), 1);
  EXPECT_NE(record.Find(QStringLiteral("http://h/b.jpg")), nullptr);
}
