#include "Lib/core/yApp.h"
#include "Lib/core/yMapper.h"
#include "Lib/core/yMessageLink.h"
#include "Lib/platform/yLangStr.h"
#include "app/uUpdateNotice.h"
#include "tests/support/Wait.h"
#include "tests/updater/UpdateFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const char cNewPage[] = "https://www.morvale.example/kestrup-1.3.html";

// The main program's side: a runtime folder of its own, the checker program in the program
// folder, and a stand-in browser ("xdg-open" on the PATH) that writes what it was asked to open
// into "opened.txt".
class UpdateNoticeTest : public UpdateFixture {
protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    ASSERT_TRUE(FRuntime.isValid());
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
    FOldPath = qgetenv("PATH");
    const QString browser = FHome.WriteFile(QStringLiteral("browser/xdg-open"),
                                            "#!/bin/sh\nprintf '%s' \"$1\" > \"$KESTRUP_HOME/opened.txt\"\n");
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFileInfo(browser).path().toLocal8Bit() + ':' + FOldPath);
  }
  void TearDown() override {
    qputenv("PATH", FOldPath);
    qunsetenv("XDG_RUNTIME_DIR");
    ClearLangTable();
    UpdateFixture::TearDown();
  }

  void InstallUpdater() const {
    ASSERT_TRUE(QFile::link(QStringLiteral(KESTRUP_BIN_DIR "/Updater"), TyaUpdateNotice::UpdaterFileName()));
  }
  QString OpenedFile() const { return FHome.Path() + QStringLiteral("opened.txt"); }
  QByteArray Opened() const {
    QFile file(OpenedFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  bool BlocksLeft() const {
    for (const char *name : {"yMainMapSign", "yPlugInMapSign"})
      if (QFileInfo::exists(QStringLiteral("/dev/shm") + TyaMapperHandler::BlockName(QLatin1String(name), getuid())))
        return true;
    return false;
  }
  // Runs the checker program by hand and waits for its end (its check comes after some seconds).
  int RunUpdater(const std::function<void()> &AChildSetUp = {}) const {
    QProcess updater;
    if (AChildSetUp)
      updater.setChildProcessModifier(AChildSetUp);
    updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    updater.start(QStringLiteral(KESTRUP_BIN_DIR "/Updater"), {});
    EXPECT_TRUE(updater.waitForStarted());
    EXPECT_TRUE(WaitUntil([&] { return updater.state() == QProcess::NotRunning; }, 60000));
    return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
  }

  QTemporaryDir FRuntime;
  QByteArray FOldPath;
};
} // namespace

TEST_F(UpdateNoticeTest, AnswerDecidesAndOnlyWebPagesAreOffered) {
  struct Case {
    QString Url;
    bool Answer;
    bool Asked;
    QString Opened;
  };
  const Case cases[] = {
      {QLatin1String(cNewPage), false, true, QString()},
      {QLatin1String(cNewPage), true, true, QLatin1String(cNewPage)},
      {QStringLiteral(" http://mirror.example/new "), true, true, QStringLiteral("http://mirror.example/new")},
      {QStringLiteral("file:///etc/passwd"), true, false, QString()},
      {QStringLiteral("/usr/bin/xterm"), true, false, QString()},
      {QStringLiteral("javascript:alert(1)"), true, false, QString()},
      {QStringLiteral("http:///no-host"), true, false, QString()},
      {QString(), true, false, QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Url.toStdString());
    WriteAppXml(QStringLiteral("DisplayVer=\"1.3\" UpdateUrl=\"%1\"").arg(c.Url));
    TyaUpdateNotice notice;
    QStringList questions;
    QString opened;
    notice.SetOnConfirm([&](const QString &AText, const QString &ACaption) {
      questions.append(ACaption + QLatin1Char('|') + AText);
      return c.Answer;
    });
    notice.SetOnOpenUrl([&](const QString &AUrl) { opened = AUrl; });
    notice.ShowUpdateNotice();
    EXPECT_EQ(questions,
              c.Asked
                  ? QStringList{QStringLiteral("Hint|A new version is available: [1.3]. would you like to browse it?")}
                  : QStringList());
    EXPECT_EQ(opened, c.Opened);
  }
}

TEST_F(UpdateNoticeTest, NoticeTextIsFormattedOnlyWhereItHasAPlaceholderAndTitledHint) {
  WriteAppXml(QStringLiteral("DisplayVer=\"2.0\" UpdateUrl=\"%1\"").arg(QLatin1String(cNewPage)));
  const struct {
    QString Translated;
    QString Shown;
  } cases[] = {
      {QStringLiteral("Neue Version verfügbar. Seite öffnen?"),
       QStringLiteral("Neue Version verfügbar. Seite öffnen?")},
      {QStringLiteral("Version [%S] ist da."), QStringLiteral("Version [2.0] ist da.")},
  };
  for (const auto &c : cases) {
    SetLangTable(
        {{QStringLiteral("rsnotifyupdatemsg"), c.Translated}, {QStringLiteral("rsHint"), QStringLiteral("Hinweis")}});
    TyaUpdateNotice notice;
    QString shown;
    QString caption;
    notice.SetOnConfirm([&](const QString &AText, const QString &ACaption) {
      shown = AText;
      caption = ACaption;
      return false;
    });
    notice.ShowUpdateNotice();
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(caption, QStringLiteral("Hinweis")) << "the box is titled with the translated rsHint";
  }
}

TEST_F(UpdateNoticeTest, WithoutTheCheckerProgramNothingStarts) {
  TyaUpdateNotice notice;
  EXPECT_FALSE(notice.StartUpdater());
  EXPECT_EQ(notice.Handle(), 0u);
  EXPECT_FALSE(BlocksLeft());
}

TEST_F(UpdateNoticeTest, MainProgramStartsCheckerWhichAsksAndOpensThePageOnOk) {
  InstallUpdater();
  WriteAppXml(QStringLiteral("1"), IsoDate(-7));
  ServeNewerVersion();
  QString endpoint;
  {
    TyaUpdateNotice notice;
    QStringList questions;
    bool checkerWaited = false;
    notice.SetOnConfirm([&](const QString &AText, const QString &) {
      questions.append(AText);
      // The checker has written its findings before asking, and waits for the answer.
      checkerWaited = TyaMapperHandler(false).GetMainInstance() == notice.Handle();
      return true;
    });
    ASSERT_TRUE(notice.StartUpdater());
    endpoint = TyaMessageWindow::EndpointPath(notice.Handle());
    EXPECT_TRUE(QFileInfo::exists(endpoint));
    EXPECT_TRUE(WaitUntil([&] { return !Opened().isEmpty(); }, 60000));
    EXPECT_EQ(Opened(), cNewPage);
    EXPECT_EQ(questions,
              QStringList{QStringLiteral("A new version is available: [1.3]. would you like to browse it?")});
    EXPECT_TRUE(checkerWaited);
    EXPECT_EQ(UpdaterAppInfo().DisplayVer(), QStringLiteral("1.3"));
    EXPECT_EQ(UpdaterAppInfo().LastCheckDate(), IsoDate(0));
    // At its end the checker clears the shared words.
    EXPECT_TRUE(WaitUntil([] { return TyaMapperHandler(false).GetMainInstance() == 0; }, 30000));
  }
  EXPECT_FALSE(BlocksLeft());
  EXPECT_FALSE(QFileInfo::exists(endpoint));
}

// A window that cannot open its endpoint (here: a runtime folder whose path is too long for a
// socket) still starts the checker, which records what it found without a notice.
TEST_F(UpdateNoticeTest, CheckerStartsEvenWhenTheWindowCannotListen) {
  InstallUpdater();
  WriteAppXml(QStringLiteral("0"), QString());
  ServeNewerVersion();
  const QString deep = FRuntime.path() + QLatin1Char('/') + QString(120, QLatin1Char('r'));
  ASSERT_TRUE(QDir().mkpath(deep));
  QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", deep.toLocal8Bit());
  TyaUpdateNotice notice;
  int questions = 0;
  notice.SetOnConfirm([&](const QString &, const QString &) { return ++questions > 0; });
  EXPECT_TRUE(notice.StartUpdater());
  EXPECT_EQ(notice.Handle(), 0u);
  EXPECT_TRUE(
      WaitUntil([] { return TyaAppInfo(QStringLiteral("Updater")).DisplayVer() == QLatin1String("1.3"); }, 60000));
  EXPECT_EQ(questions, 0);
}

TEST_F(UpdateNoticeTest, CheckerWithoutMainProgramRecordsAndSendsNothing) {
  WriteAppXml(QStringLiteral("0"), QString());
  ServeNewerVersion();
  TyaMessageWindow window;
  int messages = 0;
  window.SetOnMessage([&](TyaMessageWindow *, quint32) { ++messages; });
  ASSERT_TRUE(window.Listen());
  EXPECT_EQ(RunUpdater(), 0);
  TyaAppInfo saved(QStringLiteral("Updater"));
  EXPECT_EQ(saved.DisplayVer(), QStringLiteral("1.3"));
  EXPECT_EQ(saved.UpdateUrl(), QLatin1String(cNewPage));
  EXPECT_EQ(messages, 0);
  EXPECT_FALSE(BlocksLeft());
}

TEST_F(UpdateNoticeTest, CheckerOfAnotherUserDoesNotSeeTheBlocks) {
  if (getuid() != 0)
    GTEST_SKIP() << "switching the user id needs root; the names tell the users apart (MapperTest)";
  const uid_t nobody = 65534;
  WriteAppXml(QStringLiteral("0"), QString());
  ServeNewerVersion();
  // The other user may work in the program folder.
  ASSERT_EQ(chmod(QDir(FHome.Path()).absolutePath().toLocal8Bit().constData(), 0777), 0);
  ASSERT_EQ(chmod(AppXmlFile().toLocal8Bit().constData(), 0666), 0);

  TyaMessageWindow window;
  int messages = 0;
  window.SetOnMessage([&](TyaMessageWindow *, quint32) { ++messages; });
  ASSERT_TRUE(window.Listen());
  TyaMapperHandler main(true);
  main.SetMainInstance(window.Handle());

  EXPECT_EQ(RunUpdater([] {
              if (setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(99);
            }),
            0);
  EXPECT_EQ(TyaAppInfo(QStringLiteral("Updater")).DisplayVer(), QStringLiteral("1.3")) << "the check itself ran";
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(main.GetMainInstance(), window.Handle()) << "the other user's checker never touched our blocks";
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/dev/shm") +
                                 TyaMapperHandler::BlockName(QStringLiteral("yMainMapSign"), nobody)));
}
