// What the window keeps on disk when things go wrong: files that cannot be written (a full disk,
// a read-only folder, a folder in a file's place) keep their old bytes and are named with the
// reason; damaged files met at the start are named, set aside or read as far as they go, and the
// window starts whole; the task is saved while it changes, not only at a clean exit.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Lib/Download/yDownload.h"
#include "Lib/UI/yClientMaster.h"
#include "Lib/platform/yProgramFolder.h"
#include "app/uClientMaster.h"
#include "app/uOptions.h"
#include "app/uUtils.h"
#include "tests/UI/MainWindowTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestDisk.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

namespace {
const QByteArray cAppXml = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<Application>\r\n"
                           "  <Updater Name=\"Updater\" UpdatePeriod=\"1\"/>\r\n</Application>\r\n";

// The files the window writes, with what they held before.
struct KeptFile {
  const char *Name;
  QByteArray Old;
};
const KeptFile cKept[] = {
    {"Settings.ini", "[Default]\r\nRetryCount=3\r\n"},
    {"Tasks/Default.tsk", "[Default]\r\nUrl=http://old.example/\r\nSavePath=old\r\n"},
    {"Tasks/Default.edl", "0<>http://old.example/a.jpg<>0<>\r\n"},
    {"AUrlList.txt", "http://old.example/\r\n"},
    {"App.xml", cAppXml},
};

QByteArray ReadAll(const QString &AFileName) {
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The data folder is the user's configuration folder (the program folder is marked installed),
// on a disk of the test's own for the faults that need one.
TEST_F(MainWindowTest, FilesThatCannotBeSavedKeepTheirOldBytesAndAreNamed) {
  FHome.WriteFile(QLatin1String(cInstallMarker), "");
  struct Fault {
    const char *Name;
    bool NeedsDisk;
    std::function<bool(TestDisk &)> Apply; // after the window started
  };
  const Fault faults[] = {
      {"a folder in each file's place", false, nullptr},
      {"full disk", true, [](TestDisk &ADisk) { return ADisk.Fill(); }},
      {"read-only folder", true, [](TestDisk &ADisk) { return ADisk.SetReadOnly(); }},
  };
  for (const Fault &fault : faults) {
    SCOPED_TRACE(fault.Name);
    TestDisk disk;
    QTemporaryDir plain;
    QString why;
    if (fault.NeedsDisk && !disk.Mount(&why))
      GTEST_SKIP() << why.toStdString();
    const ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(fault.NeedsDisk ? disk.Path() : plain.path()));
    const QString data = DataFolder();
    for (const KeptFile &file : cKept) {
      if (fault.NeedsDisk) {
        ASSERT_FALSE(WriteTestFile(data, QLatin1String(file.Name), file.Old).isEmpty());
      } else {
        ASSERT_TRUE(QDir().mkpath(data + QLatin1String(file.Name)));
      }
    }

    TfrmMain *window = OpenWindow();
    window->UrlBox()->setEditText(QStringLiteral("http://new.example/"));
    window->UrlBox()->insertItem(0, QStringLiteral("http://new.example/"));
    Controller().AddTask(QStringLiteral("http://new.example/b.jpg"), QString(), ypsNone, QString(), QString(), false);
    ClientMaster().Settings().SetRetryCount(7);
    if (fault.Apply) {
      ASSERT_TRUE(fault.Apply(disk));
    }

    // App.xml is written when Options changes the update period.
    window->Action(ymcOptions)->trigger();
    auto *options = window->findChild<TfrmOption *>();
    ASSERT_NE(options, nullptr);
    auto *period = options->findChild<QComboBox *>(QStringLiteral("cbbCheckUpdate"));
    period->setCurrentIndex(period->count() - 1);
    QTest::mouseClick(options->findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
    CloseWindow();
    FreeClientMaster();

    const QString shown = FInfos.join(QLatin1Char('\n'));
    for (const KeptFile &file : cKept) {
      const QString name = data + QLatin1String(file.Name);
      EXPECT_TRUE(shown.contains(name)) << file.Name << " not named in: " << shown.toStdString();
      if (fault.NeedsDisk) {
        EXPECT_EQ(ReadAll(name), file.Old) << file.Name;
      } else {
        EXPECT_TRUE(QFileInfo(name).isDir()) << file.Name;
      }
    }
    FInfos.clear();
  }
}

// Damaged files at the start: each is named with the reason, the window starts whole (the list
// is loaded, a damaged task file leaves the save path to the default folder) and the task is
// saved again at the close.
TEST_F(MainWindowTest, DamagedFilesAreNamedAndTheWindowStartsWhole) {
  struct Case {
    const char *Name;
    const char *File;
    QByteArray Content;
    const char *Reason;
    const char *SavePath; // in the box once started
  };
  const Case cases[] = {
      {"damaged App.xml", "App.xml", "<?xml version=\"1.0\"?><Application><Kestrup></Updater>", "Invalid file format",
       "kept"},
      {"empty task file", "Tasks/Default.tsk", "", "the file is empty", ""},
      {"task file without its section", "Tasks/Default.tsk", "\x01\x02garbage", "no [Default] section", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    FHome.WriteFile(QStringLiteral("Tasks/Default.edl"), "0<>http://old.example/a.jpg<>0<>\r\n");
    FHome.WriteFile(QStringLiteral("Tasks/Default.tsk"), "[Default]\r\nUrl=http://old.example/\r\nSavePath=kept\r\n");
    const QString damaged = FHome.WriteFile(QLatin1String(c.File), c.Content);

    TfrmMain *window = OpenWindow();
    EXPECT_TRUE(window->MessageText().contains(damaged)) << window->MessageText().toStdString();
    EXPECT_TRUE(window->MessageText().contains(QLatin1String(c.Reason))) << window->MessageText().toStdString();
    EXPECT_EQ(Controller().DownloadItemCount(), 1);
    EXPECT_EQ(window->SavePathBox()->text(), QLatin1String(c.SavePath));
    window->UrlBox()->setEditText(QStringLiteral("http://new.example/"));
    CloseWindow();
    FreeClientMaster();

    const QString task = QString::fromUtf8(ReadAll(FHome.Path() + QStringLiteral("Tasks/Default.tsk")));
    EXPECT_TRUE(task.contains(QStringLiteral("Url=http://new.example/"))) << task.toStdString();
    if (QLatin1String(c.File) == QLatin1String("App.xml")) {
      EXPECT_EQ(ReadAll(damaged + QStringLiteral(".bad")), c.Content);
      QFile::remove(damaged + QStringLiteral(".bad"));
    }
    QFile::remove(damaged);
  }
}

// The task is saved a moment after it changes and at the end of each run, so a crash loses
// little; a failure to save it is told in the message panel.
TEST_F(MainWindowTest, TheTaskIsSavedSoonAfterAChangeAndAtTheEndOfARun) {
  MakeGallery(QStringLiteral("gallery"), 3, 1000);
  TfrmMain *window = OpenWindow();
  const QString tasks = FHome.Path() + QStringLiteral("Tasks/");
  window->UrlBox()->setEditText(QStringLiteral("http://typed.example/"));
  EXPECT_TRUE(
      WaitUntil([&] { return ReadAll(tasks + QStringLiteral("Default.tsk")).contains("typed.example"); }, 15000));

  const QString url = GalleryUrl(QStringLiteral("gallery"));
  ASSERT_TRUE(Download(url));
  EXPECT_EQ(ReadAll(tasks + QStringLiteral("Default.edl")).count("3<>"), 3);
  EXPECT_TRUE(ReadAll(FHome.Path() + QStringLiteral("AUrlList.txt")).contains(url.toUtf8()));

  ASSERT_TRUE(QFile::remove(tasks + QStringLiteral("Default.edl")));
  ASSERT_TRUE(QDir().mkpath(tasks + QStringLiteral("Default.edl")));
  window->SavePathBox()->setText(QStringLiteral("elsewhere"));
  EXPECT_TRUE(WaitUntil([&] { return window->MessageText().contains(tasks + QStringLiteral("Default.edl")); }, 15000))
      << window->MessageText().toStdString();
  EXPECT_TRUE(ReadAll(tasks + QStringLiteral("Default.tsk")).contains("SavePath=elsewhere"));
  ASSERT_TRUE(QDir().rmdir(tasks + QStringLiteral("Default.edl")));
}
