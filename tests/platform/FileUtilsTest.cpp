#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yStringList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
QString S(const char *AText) { return QString::fromUtf8(AText); }

void Touch(const QString &AFileName) {
  QFile file(AFileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}
} // namespace

TEST(ListFolderFiles, ListsMatchingFilesOnlyWithTheFolderInFront) {
  QTemporaryDir dir;
  const QString folder = dir.path();
  for (const char *name : {"Default.en", "German.EN", ".en", "notes.txt", "Default.en.bak", "en"})
    Touch(folder + QLatin1Char('/') + S(name));
  ASSERT_TRUE(QDir(folder).mkdir(S("Folder.en")));

  TyaStringList list;
  list.Add(S("stale entry"));
  const QString before = QDir::currentPath();
  ListFolderFiles(folder, list, S(".en"));
  EXPECT_EQ(QDir::currentPath(), before);

  QStringList found;
  for (int i = 0; i < list.Count(); ++i)
    found << list.Strings(i);
  found.sort();
  const QString prefix = folder + QLatin1Char('/');
  EXPECT_EQ(found, (QStringList{prefix + S(".en"), prefix + S("Default.en"), prefix + S("German.EN")}));

  // A trailing delimiter is not doubled; an empty extension matches every file.
  ListFolderFiles(prefix, list, QString());
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.IndexOf(prefix + S("notes.txt")) >= 0, true);
}

TEST(ListFolderFiles, MissingFolderLeavesTheListAlone) {
  QTemporaryDir dir;
  TyaStringList list;
  list.Add(S("kept"));
  ListFolderFiles(dir.filePath(S("missing")), list, S(".en"));
  ListFolderFiles(QString(), list, S(".en"));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), S("kept"));

  // An existing empty folder clears it.
  ListFolderFiles(dir.path(), list, S(".en"));
  EXPECT_EQ(list.Count(), 0);
}

TEST(ExistingFileName, FindsTheFileWhateverTheCaseOfItsExtension) {
  QTemporaryDir dir;
  const QString prefix = dir.path() + QLatin1Char('/');
  Touch(prefix + S("Photos.TSK"));
  Touch(prefix + S("exact.Tsk"));
  Touch(prefix + S("exact.tsk"));
  EXPECT_EQ(ExistingFileName(prefix + S("Photos.tsk")), prefix + S("Photos.TSK"));
  EXPECT_EQ(ExistingFileName(prefix + S("exact.tsk")), prefix + S("exact.tsk")); // the exact name first
  // Only the extension's letter case is free: names are case-sensitive here.
  EXPECT_EQ(ExistingFileName(prefix + S("photos.tsk")), prefix + S("photos.tsk"));
  EXPECT_EQ(ExistingFileName(prefix + S("New.tsk")), prefix + S("New.tsk"));
  EXPECT_EQ(ExistingFileName(prefix + S("missing/a.tsk")), prefix + S("missing/a.tsk"));
}

TEST(FormatFileSize, KilobytesFirstThenThousands) {
  struct Case {
    qint64 size;
    const char *text;
  };
  const Case cases[] = {
      {-5, ""},
      {0, ""},
      {1, "0.00K"},
      {512, "0.50K"},
      {1536, "1.50K"},
      {1024000, "1000.00K"}, // exactly 1000: not above it
      {1025024, "1.00M"},    // 1001 K
      {1048576, "1.02M"},    // 1024 / 1000
      {1024LL * 1000 * 1000, "1000.00M"},
      {1024LL * 1000 * 1001, "1.00G"},
      {5LL * 1024 * 1024 * 1024, "5.24G"}, // 5 GiB
      {1024LL * 1000 * 1000 * 5000, "5000.00G"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FormatFileSize(c.size), S(c.text)) << c.size;
}

TEST(TextFile, ByteOrderMarksSelectTheEncoding) {
  struct Case {
    QByteArray data;
    const char *text;
  };
  const Case cases[] = {
      {QByteArray("plain \xC3\xA4"), "plain ä"},
      {QByteArray("\xEF\xBB\xBFutf8 \xC3\xA4"), "utf8 ä"},
      {QByteArray("\xFF\xFEw\0e\0", 6), "we"},
      {QByteArray("\xFE\xFF\0w\0e", 6), "we"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DecodeTextFileData(c.data), S(c.text)) << c.data.toHex().constData();
}
