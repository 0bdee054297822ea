// Analysis runs against nginx serving the fixture site of tests/data/analysis: the exact set of
// reported URLs with referers and tags for the depths, site limits and tag modes, repeated
// reports, refused pages, Stop, the order with one thread, and a parse plug-in.
#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/Download/yUrlPlugIns.h"

#include "tests/support/NginxServer.h"
#include "tests/support/TestHome.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// What one run raised.
struct TyaRunLog {
  QStringList Reports; // "url | referer | tag", in the order raised
  QStringList Errors;
  QStringList Analysed; // OnAnalysis, in order
  QStringList Asked;    // OnBeforeAnalysis
  bool Finished = false;
  int EventsAfterStop = 0;
};

class AnalysisRun : public ::testing::Test {
protected:
  void SetUp() override {
    FreeParsePlugInController();
    const QString www = FHome.Path() + QStringLiteral("www");
    FNginx.SetRoot(www);
    // Extension-less files: an image, pages; a redirect to a picture; a page in Windows-1251.
    FNginx.AddLocations(QStringLiteral("location /site/noext/ { default_type image/jpeg; }\n"
                                       "location /site/pages/ { default_type text/html; }\n"
                                       "location = /site/go/photo { return 302 /site/img/r.jpg; }\n"
                                       "location /site/cp1251/ { charset windows-1251; }\n"
                                       "location /find/noext/ { default_type image/webp; }\n"
                                       // HEAD says a picture is there, GET says it is gone.
                                       "location = /site/gone/pic { default_type image/png;\n"
                                       "  if ($request_method = GET) { return 404 \"gone\"; }\n"
                                       "  return 200 \"PNG\"; }\n"));
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
    CopyFixture(QStringLiteral(KESTRUP_TEST_DATA "/analysis"));
    FBase = QStringLiteral("http://127.0.0.1:%1").arg(FNginx.Port());
    FOther = QStringLiteral("http://localhost:%1").arg(FNginx.Port());
    FStart = FBase + QStringLiteral("/site/");
  }

  void TearDown() override {
    // Threads of a stopped run may still end; let them before the server goes.
    PumpEvents(50);
    FreeParsePlugInController();
  }

  // Copies the fixture into the server's root, putting the server's port into the pages.
  void CopyFixture(const QString &AFrom) {
    QDirIterator it(AFrom, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      QFile source(file);
      ASSERT_TRUE(source.open(QIODevice::ReadOnly));
      QByteArray data = source.readAll();
      data.replace("@PORT@", QByteArray::number(FNginx.Port()));
      FHome.WriteFile(QStringLiteral("www") + file.mid(AFrom.size()), data);
    }
  }

  void Connect(TyaAnalysisController &AController, TyaRunLog &ALog) {
    AController.SetOnGetUrlNotify(
        [&ALog](TyaComponent *, const QString &AUrl, const QString &AReferer, const QString &ATitle, bool &) {
          ALog.Reports << AUrl + QStringLiteral(" | ") + AReferer + QStringLiteral(" | ") + ATitle;
        });
    AController.SetOnError([&ALog](TyaComponent *ASender) { ALog.Errors << ASender->LastError(); });
    AController.SetOnAnalysis([&ALog](TyaComponent *, const QString &AUrl, bool &) { ALog.Analysed << AUrl; });
    AController.SetOnAllFinished([&ALog](TyaComponent *) { ALog.Finished = true; });
  }

  // The main window's settings, then AChange; runs from AUrl until the run ends by itself.
  TyaRunLog Run(const QString &AUrl, const std::function<void(TyaAnalysisInfo &)> &AChange = {},
                TyaAnalysisController *AController = nullptr) {
    TyaAnalysisController own;
    TyaAnalysisController &controller = AController ? *AController : own;
    TyaRunLog log;
    Connect(controller, log);
    TyaAnalysisInfo &info = controller.AnalysisInfo();
    info.SetThreadCount(10);
    info.SetMaxDepth(1);
    info.SetFileTypes(GetUrlInfo()->GetDefaultFileTypes());
    info.SetReadTimeOut(5000);
    if (AChange)
      AChange(info);
    controller.Prepare();
    controller.Start(AUrl, true);
    EXPECT_TRUE(WaitUntil([&] { return log.Finished; }, 20000)) << AUrl.toStdString();
    return log;
  }

  QString Report(const QString &APath, const QString &ARefererPath, const QString &ATag = QString(),
                 const QString &AHost = QString()) const {
    const QString host = AHost.isEmpty() ? FBase : AHost;
    return host + APath + QStringLiteral(" | ") + (ARefererPath.isEmpty() ? QString() : host + ARefererPath) +
           QStringLiteral(" | ") + ATag;
  }

  // What the start page itself yields with the image group.
  QStringList FirstLevel() const {
    return {Report(QStringLiteral("/site/img/a.jpg"), QStringLiteral("/site/")),
            Report(QStringLiteral("/site/img/b.png"), QStringLiteral("/site/")),
            Report(QStringLiteral("/site/img/c.jpeg"), QStringLiteral("/site/")),
            Report(QStringLiteral("/site/noext/photo"), QStringLiteral("/site/")),
            Report(QStringLiteral("/site/img/r.jpg"), QStringLiteral("/site/"))};
  }

  // Files of the second level below the start URL (TagMode 2, TagLevel 1: the level-1 page's title).
  QStringList SecondLevelBelowStart() const {
    return {Report(QStringLiteral("/site/sub/d.jpg"), QStringLiteral("/site/sub/page.html"), QStringLiteral("Sub")),
            Report(QStringLiteral("/site/pages/e.jpg"), QStringLiteral("/site/pages/about"), QStringLiteral("about")),
            Report(QString::fromUtf8("/site/cp1251/фото.jpg"), QStringLiteral("/site/cp1251/page.html"),
                   QStringLiteral("page.html")),
            Report(QString::fromUtf8("/site/latin/café.jpg"), QStringLiteral("/site/latin/page.html"),
                   QStringLiteral("page.html"))};
  }

  QString ElsewhereReport() const {
    return Report(QStringLiteral("/elsewhere/x.jpg"), QStringLiteral("/elsewhere/page.html"),
                  QStringLiteral("Elsewhere"));
  }
  QString OtherHostReport() const {
    return Report(QStringLiteral("/site/other/o.jpg"), QStringLiteral("/site/other/page.html"), QStringLiteral("Other"),
                  FOther);
  }

  static QStringList Sorted(QStringList AList) {
    AList.sort();
    return AList;
  }

  TestHome FHome;
  NginxServer FNginx;
  QString FBase;
  QString FOther;
  QString FStart;
};

} // namespace

// The main window's run: depth 1, image group, ten threads.
TEST_F(AnalysisRun, MainWindowRunReportsExactlyTheWantedFiles) {
  const TyaRunLog log = Run(FStart);
  EXPECT_EQ(Sorted(log.Reports), Sorted(FirstLevel()));
  // The 404 of an extension-less link is the one error.
  ASSERT_EQ(log.Errors.size(), 1);
  EXPECT_TRUE(log.Errors.at(0).startsWith(FBase + QStringLiteral("/site/noext/gone#")))
      << log.Errors.at(0).toStdString();
  EXPECT_TRUE(log.Errors.at(0).contains(QStringLiteral("404")));
  // Read: the start page and the extension-less links, nothing with an extension.
  EXPECT_EQ(Sorted(log.Analysed),
            Sorted({FStart, FBase + QStringLiteral("/site/go/photo"), FBase + QStringLiteral("/site/noext/gone"),
                    FBase + QStringLiteral("/site/noext/photo"), FBase + QStringLiteral("/site/pages/about")}));
}

TEST_F(AnalysisRun, DepthAndLimits) {
  const QStringList belowStart = FirstLevel() + SecondLevelBelowStart();
  const struct {
    quint32 MaxDepth;
    int Limits;
    QStringList Expected;
  } cases[] = {
      {0, 1, {Report(QStringLiteral("/site/"), QString())}},
      {0, 0, {Report(QStringLiteral("/site/"), QString())}},
      {2, 2, belowStart},
      {2, 1, belowStart + QStringList{ElsewhereReport()}},
      {2, 0, belowStart + QStringList{ElsewhereReport(), OtherHostReport()}},
  };
  for (const auto &c : cases) {
    const TyaRunLog log = Run(FStart, [&](TyaAnalysisInfo &AInfo) {
      AInfo.SetMaxDepth(c.MaxDepth);
      AInfo.SetLimits(c.Limits);
    });
    EXPECT_EQ(Sorted(log.Reports), Sorted(c.Expected)) << "MaxDepth " << c.MaxDepth << " Limits " << c.Limits;
  }
}

TEST_F(AnalysisRun, DepthZeroFetchesAnExtensionLessStartUrlWithoutParsing) {
  const TyaRunLog log =
      Run(FBase + QStringLiteral("/site/pages/about"), [](TyaAnalysisInfo &AInfo) { AInfo.SetMaxDepth(0); });
  EXPECT_EQ(log.Reports, QStringList{Report(QStringLiteral("/site/pages/about"), QString())});
  EXPECT_EQ(log.Analysed, QStringList{FBase + QStringLiteral("/site/pages/about")});
}

TEST_F(AnalysisRun, AFailedGetOfANonTextReplyIsAnError) {
  for (const quint32 depth : {1u, 0u}) {
    SCOPED_TRACE(depth);
    const QString url = FBase + QStringLiteral("/site/gone/pic");
    const TyaRunLog log = Run(url, [depth](TyaAnalysisInfo &AInfo) { AInfo.SetMaxDepth(depth); });
    ASSERT_EQ(log.Errors.size(), 1);
    EXPECT_TRUE(log.Errors.first().startsWith(url + QStringLiteral("#"))) << log.Errors.first().toStdString();
    EXPECT_TRUE(log.Errors.first().contains(QStringLiteral("404"))) << log.Errors.first().toStdString();
    // Depth 0 reports the start URL whatever it is; depth 1 only what the reply proves wanted.
    EXPECT_EQ(log.Reports.size(), depth == 0 ? 1 : 0) << log.Reports.join(u'\n').toStdString();
  }
}

TEST_F(AnalysisRun, TagModes) {
  const QString f = FBase + QStringLiteral("/site/sub/f.jpg");
  const QString d = FBase + QStringLiteral("/site/sub/d.jpg");
  const struct {
    int TagMode;
    QString TagOfF;
    QString TagOfD;
  } cases[] = {{0, QStringLiteral("Sub/Deeper"), QStringLiteral("Sub")},
               {1, QStringLiteral("Deeper"), QStringLiteral("Sub")},
               {2, QStringLiteral("Sub"), QStringLiteral("Sub")},
               {3, QString(), QString()}};
  for (const auto &c : cases) {
    const TyaRunLog log = Run(FStart, [&](TyaAnalysisInfo &AInfo) {
      AInfo.SetMaxDepth(3);
      AInfo.SetTagMode(c.TagMode);
    });
    EXPECT_TRUE(log.Reports.contains(
        Report(QStringLiteral("/site/sub/f.jpg"), QStringLiteral("/site/sub/deeper.html"), c.TagOfF)))
        << "TagMode " << c.TagMode << ": " << log.Reports.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.Reports.contains(
        Report(QStringLiteral("/site/sub/d.jpg"), QStringLiteral("/site/sub/page.html"), c.TagOfD)))
        << "TagMode " << c.TagMode;
    // Files found on the start page have no title above them but the start page's, which is empty.
    EXPECT_TRUE(log.Reports.contains(Report(QStringLiteral("/site/img/a.jpg"), QStringLiteral("/site/"))));
  }
}

TEST_F(AnalysisRun, IgnoreExistedUrlOffReportsARepeatedFileAgain) {
  const TyaRunLog log = Run(FStart, [](TyaAnalysisInfo &AInfo) {
    AInfo.SetMaxDepth(2);
    AInfo.SetIgnoreExistedUrl(false);
  });
  EXPECT_EQ(Sorted(log.Reports), Sorted(FirstLevel() + SecondLevelBelowStart() +
                                        QStringList{ElsewhereReport(), Report(QStringLiteral("/site/img/a.jpg"),
                                                                              QStringLiteral("/site/sub/page.html"),
                                                                              QStringLiteral("Sub"))}));
}

TEST_F(AnalysisRun, RefusedPageIsNotRead) {
  TyaAnalysisController controller;
  QStringList asked;
  const QString refused = FBase + QStringLiteral("/site/sub/page.html");
  controller.SetOnBeforeAnalysis([&](TyaComponent *, const QString &AUrl, bool &AHandled) {
    asked << AUrl;
    if (AUrl == refused)
      AHandled = false;
  });
  const TyaRunLog log = Run(
      FStart, [](TyaAnalysisInfo &AInfo) { AInfo.SetMaxDepth(2); }, &controller);
  EXPECT_TRUE(asked.contains(refused));
  EXPECT_FALSE(asked.contains(FStart)); // the start page is never asked about
  EXPECT_FALSE(log.Analysed.contains(refused));
  QStringList expected = FirstLevel() + SecondLevelBelowStart() + QStringList{ElsewhereReport()};
  expected.removeAll(
      Report(QStringLiteral("/site/sub/d.jpg"), QStringLiteral("/site/sub/page.html"), QStringLiteral("Sub")));
  EXPECT_EQ(Sorted(log.Reports), Sorted(expected));
}

TEST_F(AnalysisRun, OneThreadReadsQueuedPagesOldestFirst) {
  const TyaRunLog log = Run(FStart, [](TyaAnalysisInfo &AInfo) {
    AInfo.SetMaxDepth(2);
    AInfo.SetThreadCount(1);
  });
  // The start page's links are taken from the last of its sorted list to the first.
  const QStringList expected{FStart,
                             FBase + QStringLiteral("/site/sub/page.html"),
                             FBase + QStringLiteral("/site/pages/about"),
                             FBase + QStringLiteral("/site/noext/photo"),
                             FBase + QStringLiteral("/site/noext/gone"),
                             FBase + QStringLiteral("/site/latin/page.html"),
                             FBase + QStringLiteral("/elsewhere/page.html"),
                             FBase + QStringLiteral("/site/go/photo"),
                             FBase + QStringLiteral("/site/cp1251/page.html")};
  EXPECT_EQ(log.Analysed, expected);
  EXPECT_EQ(Sorted(log.Reports), Sorted(FirstLevel() + SecondLevelBelowStart() + QStringList{ElsewhereReport()}));
}

TEST_F(AnalysisRun, StopEndsTheRunSilentlyAndTheNextRunEnds) {
  // A page that stalls after its first KiB keeps a fetch thread busy when the run is stopped.
  FHome.WriteFile(QStringLiteral("www/stall/index.html"),
                  "<a href=\"/trickle/stall/slow.html\">slow</a><a href=\"a.jpg\">a</a>");
  FHome.WriteFile(QStringLiteral("www/stall/slow.html"), QByteArray(4096, ' ') + "<img src=\"late.jpg\">");
  TyaAnalysisController controller;
  TyaRunLog log;
  Connect(controller, log);
  controller.AnalysisInfo().SetMaxDepth(2);
  controller.AnalysisInfo().SetFileTypes(GetUrlInfo()->GetDefaultFileTypes());
  controller.Prepare();
  controller.Start(FBase + QStringLiteral("/stall/index.html"), true);
  const QString slow = FBase + QStringLiteral("/trickle/stall/slow.html");
  ASSERT_TRUE(WaitUntil([&] { return log.Analysed.contains(slow); }, 10000));
  PumpEvents(300);
  controller.Stop();
  const int reports = log.Reports.size();
  const int errors = log.Errors.size();
  EXPECT_EQ(log.Reports, QStringList{Report(QStringLiteral("/stall/a.jpg"), QStringLiteral("/stall/index.html"))});
  PumpEvents(1500);
  EXPECT_EQ(log.Reports.size(), reports);
  EXPECT_EQ(log.Errors.size(), errors);
  EXPECT_FALSE(log.Finished);

  // The same controller runs again and ends, whatever the stopped run left behind.
  const TyaRunLog next = Run(FStart, {}, &controller);
  EXPECT_EQ(Sorted(next.Reports), Sorted(FirstLevel()));
}

// A parse plug-in handles the other host: its pages are read by the plug-in, decoded with its
// code page, and its links carry titles when it says so.
TEST_F(AnalysisRun, ParsePlugIn) {
  const QString gallery = FOther + QStringLiteral("/lazy/gallery.html");
  const QString p1 = Report(QStringLiteral("/lazy/p1.jpg"), QStringLiteral("/lazy/gallery.html"), QString(), FOther);
  const auto q = [&](const QString &ATag) {
    return Report(QStringLiteral("/lazy/q.jpg"), QStringLiteral("/lazy/album1.html"), ATag, FOther);
  };
  const struct {
    const char *Settings; // null: no plug-in installed
    QStringList Expected;
    const char *Error;
  } cases[] = {
      {nullptr, {}, nullptr}, // the built-in extractor's plain search sees no link on a lazy-loading page
      {"IncludeTitle=1\nCodePage=1251\n", {p1, q(QString::fromUtf8("Альбом"))}, nullptr},
      {"IncludeTitle=0\nCodePage=1251\n", {p1, q(QStringLiteral("album1.html"))}, nullptr},
      {"IncludeTitle=1\nCodePage=99999\n", {}, "Unknown code page"},
  };
  for (const auto &c : cases) {
    FreeParsePlugInController();
    QDir(FHome.Path() + QStringLiteral("Plugins")).removeRecursively();
    if (c.Settings) {
      QDir().mkpath(FHome.Path() + QStringLiteral("Plugins"));
      ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUP_BIN_DIR "/Plugins/lazylinks.so"),
                              FHome.Path() + QStringLiteral("Plugins/lazylinks.so")));
      FHome.WriteFile(QStringLiteral("Plugins/lazylinks.ini"), "Hosts=" + FOther.toUtf8() + "\n" + c.Settings);
    }
    const TyaRunLog log = Run(gallery, [](TyaAnalysisInfo &AInfo) {
      AInfo.SetMaxDepth(2);
      AInfo.SetExtendedLinks(false);
    });
    EXPECT_EQ(Sorted(log.Reports), Sorted(c.Expected)) << (c.Settings ? c.Settings : "no plug-in");
    if (c.Error) {
      ASSERT_EQ(log.Errors.size(), 1);
      EXPECT_TRUE(log.Errors.at(0).startsWith(gallery + QLatin1Char('#') + QLatin1String(c.Error)))
          << log.Errors.at(0).toStdString();
    } else {
      EXPECT_TRUE(log.Errors.isEmpty()) << log.Errors.join(QLatin1Char('\n')).toStdString();
    }
  }
  // Without a code page the Windows-1251 title is not valid UTF-8 and comes out as Windows-1252.
  FreeParsePlugInController();
  FHome.WriteFile(QStringLiteral("Plugins/lazylinks.ini"), "Hosts=" + FOther.toUtf8() + "\nIncludeTitle=1\n");
  const TyaRunLog log = Run(gallery, [](TyaAnalysisInfo &AInfo) { AInfo.SetMaxDepth(2); });
  ASSERT_EQ(log.Reports.size(), 2);
  EXPECT_FALSE(log.Reports.contains(q(QString::fromUtf8("Альбом"))));
}

// A page's <base href> decides where its relative links point, whatever the extended search
// says; the extended search adds what the lazy page hides, on deeper pages too.
TEST_F(AnalysisRun, BaseHrefAndExtendedSearch) {
  const QString page = QStringLiteral("/modern/index.html");
  const auto img = [&](const char *AFile) { return Report(QStringLiteral("/site/img/") + QLatin1String(AFile), page); };
  const QStringList plain = {img("a.jpg"), img("b.png"), Report(QStringLiteral("/site/noext/photo"), page)};
  const TyaRunLog off = Run(FBase + page, [](TyaAnalysisInfo &AInfo) { AInfo.SetExtendedLinks(false); });
  EXPECT_EQ(Sorted(off.Reports), Sorted(plain));
  const TyaRunLog on = Run(FBase + page);
  EXPECT_EQ(Sorted(on.Reports), Sorted(plain + QStringList{img("c.jpeg"), img("r.jpg")}));
  EXPECT_TRUE(on.Errors.isEmpty()) << on.Errors.join(QLatin1Char('\n')).toStdString();

  const TyaRunLog lazy =
      Run(FOther + QStringLiteral("/lazy/gallery.html"), [](TyaAnalysisInfo &AInfo) { AInfo.SetMaxDepth(2); });
  const QString album = QStringLiteral("/lazy/album1.html");
  EXPECT_EQ(Sorted(lazy.Reports),
            Sorted({Report(QStringLiteral("/lazy/p1.jpg"), QStringLiteral("/lazy/gallery.html"), QString(), FOther),
                    Report(QStringLiteral("/lazy/q.jpg"), album, QStringLiteral("album1.html"), FOther)}));
}

// What Find needs of each file: the reply's type of an extension-less picture that no selected
// extension names (with ReportImageReplies), and for a thumbnail the URL its link leads to.
TEST_F(AnalysisRun, FoundFilesCarryTheirTypeAndLinkedPicture) {
  for (const bool imageReplies : {false, true}) {
    SCOPED_TRACE(imageReplies);
    TyaAnalysisController controller;
    QStringList found;
    controller.SetOnFileFound([&found](const TyaFoundFile &AFile) {
      found << AFile.Url + QStringLiteral(" | ") + AFile.ContentType + QStringLiteral(" | ") + AFile.LinkedPicture;
    });
    Run(
        FBase + QStringLiteral("/find/index.html"),
        [imageReplies](TyaAnalysisInfo &AInfo) {
          AInfo.SetFileTypes(QStringLiteral(".jpg;.pdf"));
          AInfo.SetReportImageReplies(imageReplies);
        },
        &controller);
    const QString find = FBase + QStringLiteral("/find/");
    QStringList expected = {find + QStringLiteral("big/p1.jpg |  | "),
                            find + QStringLiteral("thumbs/p1.jpg |  | ") + find + QStringLiteral("big/p1.jpg"),
                            find + QStringLiteral("big/p2.jpg |  | "),
                            find + QStringLiteral("thumbs/p2.jpg |  | ") + find + QStringLiteral("big/p2.jpg"),
                            find + QStringLiteral("loose.jpg |  | "),
                            find + QStringLiteral("self.jpg |  | "),
                            find + QStringLiteral("thumbs/more.jpg |  | ") + find + QStringLiteral("more.html"),
                            find + QStringLiteral("doc.pdf |  | ")};
    if (imageReplies)
      expected << find + QStringLiteral("noext/pic | image/webp | ");
    EXPECT_EQ(Sorted(found), Sorted(expected));
  }
}
