// The rendering pass against nginx serving the pages of tests/data/render: pictures that scripts
// put into the page are found with rendering and not without; bad pages end at the deadline or
// the DOM cap; Stop ends the browser at once; a machine without chromium reads pages as sent.
// Every browser these tests start runs below a temporary folder of the test's own (TMPDIR), by
// which its processes are told apart from any other.
#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yPageRenderer.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/platform/yChildProcess.h"

#include "tests/support/NginxServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestHome.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct TRunLog {
  QStringList Reports; // URLs, in the order reported
  QStringList Errors;
  bool Finished = false;
};

class RenderPass : public ::testing::Test {
protected:
  void SetUp() override {
    if (TyaPageRenderer::FindBrowser().isEmpty())
      GTEST_SKIP() << "chromium is not installed: the rendering pass is not tested";
    ASSERT_TRUE(FTemp.isValid());
    FNginx.SetRoot(FHome.Path() + QStringLiteral("www"));
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
    const QString from = QStringLiteral(KESTRUP_TEST_DATA "/render");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      QFile source(file);
      ASSERT_TRUE(source.open(QIODevice::ReadOnly));
      FHome.WriteFile(QStringLiteral("www/render") + file.mid(from.size()), source.readAll());
    }
    // Trickles for a day after its first KiB.
    FHome.WriteFile(QStringLiteral("www/render/data/endless.txt"), QByteArray(100000, 'x'));
    FBase = FNginx.Url(QStringLiteral("/render/"));
    FTempDir.emplace("TMPDIR", QFile::encodeName(FTemp.path()));
  }

  void TearDown() override { PumpEvents(50); }

  void Connect(TyaAnalysisController &AController, TRunLog &ALog) {
    AController.SetOnGetUrlNotify([&ALog](TyaComponent *, const QString &AUrl, const QString &, const QString &,
                                          bool &) { ALog.Reports << AUrl; });
    AController.SetOnError([&ALog](TyaComponent *ASender) { ALog.Errors << ASender->LastError(); });
    AController.SetOnAllFinished([&ALog](TyaComponent *) { ALog.Finished = true; });
  }

  void Prepare(TyaAnalysisController &AController, int ARenderPages, int ATimeOut) {
    TyaAnalysisInfo &info = AController.AnalysisInfo();
    info.SetThreadCount(10);
    info.SetMaxDepth(1);
    info.SetFileTypes(GetUrlInfo()->GetDefaultFileTypes());
    info.SetReadTimeOut(5000);
    info.SetRenderPages(ARenderPages);
    info.SetRenderTimeOut(ATimeOut);
    AController.Prepare();
  }

  // Runs APage until the run ends by itself; the process groups of the browsers seen meanwhile
  // go to FGroups.
  // The deadline is generous where it is not what a test is about: a busy machine may take long.
  TRunLog Run(const QString &APage, int ARenderPages, int ATimeOut = 60000,
              const std::function<void(TyaAnalysisInfo &)> &AChange = {}) {
    TyaAnalysisController controller;
    TRunLog log;
    Connect(controller, log);
    Prepare(controller, ARenderPages, ATimeOut);
    if (AChange)
      AChange(controller.AnalysisInfo());
    controller.Start(FBase + APage, true);
    EXPECT_TRUE(WaitUntil(
        [&] {
          NoteBrowsers();
          return log.Finished;
        },
        ATimeOut + 20000))
        << APage.toStdString();
    return log;
  }

  // Adds the process groups of the browsers now running with a profile below FTemp.
  void NoteBrowsers() {
    const QByteArray marker = QFile::encodeName(FTemp.path()) + "/kestrup-render-";
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
      QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
      if (!pid.front().isDigit() || !cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(marker))
        continue;
      const pid_t group = ::getpgid(pid.toInt());
      if (group > 0)
        FGroups.insert(group);
    }
  }

  // True once no process of any browser seen runs any more and every profile is gone.
  bool NothingLeft() const { return Left().isEmpty(); }
  // What is left: running browser process groups and profile folders.
  QStringList Left() const {
    QStringList left = QDir(FTemp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const pid_t group : FGroups)
      if (TyaChildProcess::ProcessGroupRunning(group))
        left << QStringLiteral("group %1").arg(group);
    return left;
  }

  std::string Pictures(const QStringList &ANames) const {
    QStringList urls;
    for (const QString &name : ANames)
      urls << FBase + name;
    return Lines(urls);
  }

  static QStringList List() {
    return {QStringLiteral("pics/one.jpg"), QStringLiteral("pics/two.png"), QStringLiteral("pics/three.jpeg")};
  }

  // Runs APage under each RenderPages of ACases: exactly its pictures are found, without a
  // message, and no browser is left afterwards.
  void CheckFound(const QString &APage, const std::vector<std::pair<int, QStringList>> &ACases) {
    for (const auto &[renderPages, expected] : ACases) {
      SCOPED_TRACE("RenderPages " + std::to_string(renderPages));
      const TRunLog log = Run(APage, renderPages);
      EXPECT_EQ(Lines(log.Reports), Pictures(expected));
      EXPECT_TRUE(log.Errors.isEmpty()) << Lines(log.Errors);
    }
    EXPECT_TRUE(WaitUntil([&] { return NothingLeft(); }, 10000)) << Lines(Left());
  }

  struct TBadPage {
    const char *Page;
    QStringList Expected;
    const char *Warning; // part of the one message, or empty for none
  };

  // Renders each page with ADeadline and a small DOM cap: the run ends by the deadline
  // with AExpected found and the warning given, and the browser is gone afterwards.
  void CheckBadPages(const std::vector<TBadPage> &ACases, int ADeadline) {
    for (const TBadPage &c : ACases) {
      SCOPED_TRACE(c.Page);
      QElapsedTimer clock;
      clock.start();
      const TRunLog log = Run(QLatin1String(c.Page), yrpAlways, ADeadline,
                              [](TyaAnalysisInfo &AInfo) { AInfo.SetMaxPageSize(200000); });
      EXPECT_LT(clock.elapsed(), ADeadline + 5000);
      EXPECT_EQ(Lines(log.Reports), Pictures(c.Expected));
      if (*c.Warning) {
        ASSERT_EQ(log.Errors.size(), 1) << Lines(log.Errors);
        EXPECT_TRUE(log.Errors.first().startsWith(FBase + QLatin1String(c.Page) + QLatin1Char('#')));
        EXPECT_TRUE(log.Errors.first().contains(QLatin1String(c.Warning))) << log.Errors.first().toStdString();
      } else {
        EXPECT_TRUE(log.Errors.isEmpty()) << Lines(log.Errors);
      }
      EXPECT_TRUE(WaitUntil([&] { return NothingLeft(); }, 5000)) << Lines(Left());
    }
    EXPECT_FALSE(FGroups.isEmpty());
  }

  static std::string Lines(QStringList AList) {
    AList.sort();
    return AList.join(u'\n').toStdString();
  }

  ScopedEnv FNoSandbox{"KESTRUP_RENDER_NO_SANDBOX", "1"};
  QTemporaryDir FTemp;
  // Set once the server runs, so that FTemp holds only what the browsers make.
  std::optional<ScopedEnv> FTempDir;
  TestHome FHome;
  NginxServer FNginx;
  QString FBase;
  QSet<pid_t> FGroups;
};

} // namespace

// A gallery that fetches a JSON list of its pictures: every picture when rendered, none when
// read as sent.
TEST_F(RenderPass, PicturesFromAFetchedListAreFoundOnlyByRendering) {
  CheckFound(QStringLiteral("script.html"), {{yrpNever, {}}, {yrpAuto, List()}});
}

// A gallery that adds a batch of pictures each time its end is scrolled into view.
TEST_F(RenderPass, PicturesAddedOnScrollAreFoundOnlyByRendering) {
  CheckFound(QStringLiteral("scroll.html"),
             {{yrpNever, {}},
              {yrpAlways,
               {QStringLiteral("pics/s1a.jpg"), QStringLiteral("pics/s1b.jpg"), QStringLiteral("pics/s2a.jpg"),
                QStringLiteral("pics/s2b.jpg"), QStringLiteral("pics/s3a.jpg"), QStringLiteral("pics/s3b.jpg")}}});
}

// "auto" renders only a page whose own links name no wanted file.
TEST_F(RenderPass, AutoLeavesAPageWithAWantedLinkAsSent) {
  const QStringList staticOnly = {QStringLiteral("pics/static.jpg")};
  CheckFound(QStringLiteral("mixed.html"), {{yrpAuto, staticOnly}, {yrpAlways, staticOnly + List()}});
}

// Pages that never settle end at the deadline; what their DOM held by then counts, and nothing
// of the browser is left running afterwards.
TEST_F(RenderPass, PagesThatNeverSettleEndAtTheDeadline) {
  CheckBadPages(
      {
          // A request that never completes: the DOM is read as it stood.
          {"hang.html", List(), "still loading"},
          // A script that never returns: nothing can be read, the page counts as sent.
          {"busy.html", {QStringLiteral("pics/static.jpg")}, "did not finish within 15 s"},
      },
      15000);
}

// A DOM that grows without end is read up to the cap.
TEST_F(RenderPass, AnEndlessDomIsReadUpToTheCap) {
  CheckBadPages({{"grow.html", {QStringLiteral("pics/first.jpg")}, "larger than"}}, 60000);
}

TEST_F(RenderPass, PopUpsAndNavigationDoNotHoldThePageUp) {
  CheckBadPages(
      {
          // Pop-ups and an alert.
          {"popup.html", {QStringLiteral("pics/popup.jpg")}, ""},
          // A page that moves on: its links resolve against where it ended.
          {"away.html", {QStringLiteral("elsewhere/far.jpg")}, ""},
      },
      60000);
}

TEST_F(RenderPass, StopEndsTheBrowserAtOnce) {
  TyaAnalysisController controller;
  TRunLog log;
  Connect(controller, log);
  Prepare(controller, yrpAlways, 60000);
  controller.Start(FBase + QStringLiteral("hang.html"), true);
  ASSERT_TRUE(WaitUntil(
      [&] {
        NoteBrowsers();
        return !FGroups.isEmpty();
      },
      30000));
  // Let it get as far as loading the page.
  PumpEvents(1000);
  controller.Stop();
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(WaitUntil([&] { return NothingLeft(); }, 5000)) << Lines(Left());
  EXPECT_LT(clock.elapsed(), 3000);
  PumpEvents(500);
  EXPECT_FALSE(log.Finished);
  EXPECT_TRUE(log.Reports.isEmpty());
  EXPECT_TRUE(log.Errors.isEmpty()) << Lines(log.Errors);
}

// Without chromium (or as root without the variable) pages are read as sent, with one message
// for the whole run however many pages wanted rendering.
TEST_F(RenderPass, UnavailableBrowserIsSaidOnceAndThePlainReadGoesOn) {
  FHome.WriteFile(QStringLiteral("www/render/pages.html"),
                  "<a href=\"mixed.html\">m</a><a href=\"script.html\">s</a><a href=\"scroll.html\">e</a>");
  QTemporaryDir emptyPath;
  struct TCase {
    const char *Name;
    std::function<std::unique_ptr<ScopedEnv>()> Setting;
    const char *Message;
  };
  std::vector<TCase> cases = {{"no chromium",
                               [&] { return std::make_unique<ScopedEnv>("PATH", QFile::encodeName(emptyPath.path())); },
                               "Rendering needs chromium; the page was read as sent"}};
  if (::geteuid() == 0)
    cases.push_back({"root", [] { return std::make_unique<ScopedEnv>("KESTRUP_RENDER_NO_SANDBOX"); },
                     "Rendering is refused as root"});
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const auto setting = c.Setting();
    const TRunLog log =
        Run(QStringLiteral("pages.html"), yrpAlways, 20000, [](TyaAnalysisInfo &AInfo) { AInfo.SetMaxDepth(2); });
    EXPECT_EQ(Lines(log.Reports), Pictures({QStringLiteral("pics/static.jpg")}));
    ASSERT_EQ(log.Errors.size(), 1) << Lines(log.Errors);
    EXPECT_TRUE(log.Errors.first().contains(QLatin1String(c.Message))) << log.Errors.first().toStdString();
  }
  EXPECT_TRUE(FGroups.isEmpty());
}
