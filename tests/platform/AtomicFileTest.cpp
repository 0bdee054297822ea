// Replacing a file whole: whatever fails on the way (a full disk, a read-only folder, a folder in
// the file's place), the old file keeps its bytes, the caller learns why, and no temporary file
// is left behind.
#include "Lib/platform/yAtomicFile.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yStringList.h"
#include "tests/support/TestDisk.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {
QByteArray ReadAll(const QString &AFileName) {
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Entries(const QString &AFolder) {
  return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The writers built on the helper, each asked to put new content into AFileName.
struct Writer {
  const char *Name;
  std::function<bool(const QString &AFileName, QString *AReason)> Write;
};

const Writer cWriters[] = {
    {"bytes", [](const QString &F, QString *R) { return WriteFileAtomic(F, "new content\n", R); }},
    {"ini",
     [](const QString &F, QString *R) {
       TyaIniFile ini(F);
       ini.WriteString(QStringLiteral("Default"), QStringLiteral("Key"), QStringLiteral("new"));
       return ini.UpdateFile(R);
     }},
    {"list",
     [](const QString &F, QString *R) {
       TyaStringList list;
       list.Add(QStringLiteral("new line"));
       return list.SaveToFile(F, R);
     }},
};
} // namespace

// A full disk is the case QSaveFile alone gets wrong: its commit takes the failed final flush
// for success and renames a short file over the old one.
TEST(AtomicFile, AFailedWriteKeepsTheOldBytesAndSaysWhy) {
  const QByteArray old = "[Default]\nKey=old\n";
  // Folder in the file's place: no old bytes, the folder stays.
  {
    QTemporaryDir dir;
    for (const Writer &writer : cWriters) {
      const QString name = dir.filePath(QString::fromLatin1(writer.Name));
      ASSERT_TRUE(QDir().mkpath(name));
      QString reason;
      EXPECT_FALSE(writer.Write(name, &reason)) << writer.Name;
      EXPECT_FALSE(reason.isEmpty()) << writer.Name;
      EXPECT_TRUE(QFileInfo(name).isDir()) << writer.Name;
    }
    EXPECT_EQ(Entries(dir.path()),
              QStringList({QStringLiteral("bytes"), QStringLiteral("ini"), QStringLiteral("list")}));
  }
  struct Fault {
    const char *Name;
    std::function<bool(TestDisk &)> Apply;
  };
  const Fault faults[] = {{"full disk", [](TestDisk &ADisk) { return ADisk.Fill(); }},
                          {"read-only folder", [](TestDisk &ADisk) { return ADisk.SetReadOnly(); }}};
  for (const Fault &fault : faults) {
    TestDisk disk;
    QString why;
    if (!disk.Mount(&why))
      GTEST_SKIP() << why.toStdString();
    for (const Writer &writer : cWriters)
      ASSERT_FALSE(WriteTestFile(disk.Path(), QString::fromLatin1(writer.Name), old).isEmpty());
    const QStringList before = Entries(disk.Path());
    ASSERT_TRUE(fault.Apply(disk)) << fault.Name;
    for (const Writer &writer : cWriters) {
      SCOPED_TRACE(std::string(fault.Name) + " / " + writer.Name);
      const QString name = disk.Path() + QString::fromLatin1(writer.Name);
      QString reason;
      EXPECT_FALSE(writer.Write(name, &reason));
      EXPECT_FALSE(reason.isEmpty());
      EXPECT_EQ(ReadAll(name), old);
      EXPECT_EQ(FileNotSavedText(name, reason), QStringLiteral("Could not save %1: %2").arg(name, reason));
    }
    QStringList after = Entries(disk.Path());
    after.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(after, before) << fault.Name;
  }
}

// Content the file holds already needs no disk space; new content replaces the file whole and
// keeps its access rights.
TEST(AtomicFile, SameContentIsLeftAloneAndNewContentReplacesTheFileWhole) {
  TestDisk disk;
  QString why;
  if (!disk.Mount(&why))
    GTEST_SKIP() << why.toStdString();
  const QString name = WriteTestFile(disk.Path(), QStringLiteral("list.txt"), "a\nb\n");
  const auto rights = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
  ASSERT_TRUE(QFile::setPermissions(name, rights));
  ASSERT_TRUE(WriteFileAtomic(name, "a\nb\nc\n"));
  EXPECT_EQ(ReadAll(name), QByteArray("a\nb\nc\n"));
  EXPECT_EQ(QFile::permissions(name), rights);
  ASSERT_TRUE(disk.Fill());
  QString reason;
  EXPECT_TRUE(WriteFileAtomic(name, "a\nb\nc\n", &reason)) << reason.toStdString();
  EXPECT_FALSE(WriteFileAtomic(name, "a\nb\nc\nd\n", &reason));
  EXPECT_EQ(ReadAll(name), QByteArray("a\nb\nc\n"));
}
