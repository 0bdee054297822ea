#include "Lib/core/yApp.h"
#include "Lib/platform/yHttpClient.h"
#include "tests/support/TestTls.h"
#include "tests/support/Wait.h"
#include "tests/updater/UpdateFixture.h"
#include "updater/yUpdate.h"

#include <QFile>
#include <QLocale>

namespace {
// The checker of the element "Updater", with its notice counted instead of sent.
class TestMaster : public TyaUpdateMaster {
public:
  TestMaster()
      : TyaUpdateMaster([this]() -> TyaAppInfo & {
          if (!FInfo)
            FInfo = std::make_unique<TyaAppInfo>(QStringLiteral("Updater"));
          return *FInfo;
        }) {}
  void NotifyUpdate() override { ++FNotices; }

  std::unique_ptr<TyaAppInfo> FInfo;
  int FNotices = 0;
};

// The element "Updater" of the file as it is now.
TyaAppInfo SavedUpdater() { return TyaAppInfo(QStringLiteral("Updater")); }

class UpdateTest : public UpdateFixture {};
} // namespace

TEST_F(UpdateTest, PeriodRulesDecideWhetherACheckIsDue) {
  const QString shortFormat = QLocale::system().dateFormat(QLocale::ShortFormat);
  const auto shortDate = [&](int ADays) {
    return QLocale::system().toString(QDate::currentDate().addDays(ADays), shortFormat);
  };
  struct Case {
    QString Period;
    QString LastCheckDate;
    bool Due;
  };
  const Case cases[] = {
      {QStringLiteral("4"), QString(), false},
      {QStringLiteral("4"), IsoDate(-400), false},
      {QStringLiteral("1"), IsoDate(-6), false},
      {QStringLiteral("1"), IsoDate(-7), true},
      {QString(), IsoDate(-6), false},
      {QStringLiteral("weekly"), IsoDate(-7), true},
      {QStringLiteral("0"), IsoDate(0), false},
      {QStringLiteral("0"), IsoDate(-1), true},
      {QStringLiteral("2"), IsoDate(-29), false},
      {QStringLiteral("2"), IsoDate(-30), true},
      {QStringLiteral("3"), IsoDate(-364), false},
      {QStringLiteral("3"), IsoDate(-365), true},
      {QStringLiteral("9"), IsoDate(0), true},
      {QStringLiteral("1"), QString(), true},
      {QStringLiteral("1"), QStringLiteral("someday"), true},
      {QStringLiteral("0"), IsoDate(1), false},
      {QStringLiteral("3"), IsoDate(400), false},
      {QStringLiteral("1"), shortDate(-6), false},
      {QStringLiteral("1"), shortDate(-7), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(QStringLiteral("period \"%1\", last check \"%2\"").arg(c.Period, c.LastCheckDate).toStdString());
    WriteAppXml(c.Period, c.LastCheckDate);
    TestMaster master;
    EXPECT_EQ(master.NeedUpdate(), c.Due);
  }
}

TEST_F(UpdateTest, OneRequestWithTheUserAgentOnlyWhenDue) {
  ServeNewerVersion();
  struct Case {
    QString Period;
    QString LastCheckDate;
    bool Request;
  };
  const Case cases[] = {{QStringLiteral("4"), QString(), false},
                        {QStringLiteral("1"), IsoDate(-6), false},
                        {QStringLiteral("0"), IsoDate(1), false},
                        {QStringLiteral("1"), IsoDate(-7), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(QStringLiteral("period %1, last check %2").arg(c.Period, c.LastCheckDate).toStdString());
    WriteAppXml(c.Period, c.LastCheckDate);
    const QByteArray before = AppXml();
    TestMaster master;
    master.CheckUpdate();
    if (!c.Request) {
      EXPECT_EQ(AppXml(), before);
      continue;
    }
    const TyaAppInfo saved = SavedUpdater();
    EXPECT_EQ(saved.LastCheckDate(), IsoDate(0));
    EXPECT_EQ(saved.DisplayVer(), QStringLiteral("1.3"));
    EXPECT_EQ(master.FNotices, 1);
  }
  QFile log(FNginx.Dir() + QStringLiteral("access.log"));
  EXPECT_TRUE(WaitUntil([&] {
    log.open(QIODevice::ReadOnly);
    const QByteArray text = log.readAll();
    log.close();
    return text.count("GET /updates.txt") == 1;
  })) << "exactly one request";
  log.open(QIODevice::ReadOnly);
  EXPECT_TRUE(log.readAll().contains("\"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\""));
}

TEST_F(UpdateTest, SectionHeaderInAnyCaseAndTheNextSectionEndsTheWalk) {
  WriteAppXml(QStringLiteral("1"), QString());
  ServeList("LastVer=50\r\n[kESTRUP]  \r\n  LastVer=13  \r\nURL=http://mirror.example/new.html?a=1&b=\"<2>\"\r\n\r\n"
            "[Later]\r\nDisplayVer=wrong\r\n");
  TestMaster master;
  master.CheckUpdate();
  const QString url = QStringLiteral("http://mirror.example/new.html?a=1&b=\"<2>\"");
  EXPECT_EQ(master.UpdateList().Text(), QStringLiteral("LastVer=13\nURL=") + url + QStringLiteral("\n\n"));
  EXPECT_EQ(master.UpdateInfo().LastVer(), 13);
  const TyaAppInfo saved = SavedUpdater();
  EXPECT_EQ(saved.DisplayVer(), QStringLiteral("13")) << "without a DisplayVer key the build number is shown";
  EXPECT_EQ(saved.UpdateUrl(), url) << "the file keeps any text of the list intact";
  EXPECT_EQ(master.FNotices, 1);

  // A key of the next section does not complete this one.
  WriteAppXml(QStringLiteral("1"), QString());
  ServeList("[Kestrup]\r\nLastVer=14\r\n[Later]\r\nURL=http://mirror.example/wrong.html\r\n");
  const QByteArray before = AppXml();
  TestMaster cut;
  cut.CheckUpdate();
  EXPECT_EQ(AppXml(), before);
  EXPECT_EQ(cut.FNotices, 0);
}

TEST_F(UpdateTest, SameVersionIsRecordedWithoutNotice) {
  WriteAppXml(QStringLiteral("0"), IsoDate(-3));
  ServeList("[Kestrup]\r\nLastVer=12\r\nURL=https://www.morvale.example/kestrup.html\r\n");
  TestMaster master;
  master.CheckUpdate();
  EXPECT_EQ(master.FNotices, 0);
  const TyaAppInfo saved = SavedUpdater();
  EXPECT_EQ(saved.DisplayVer(), QStringLiteral("12"));
  EXPECT_EQ(saved.UpdateUrl(), QStringLiteral("https://www.morvale.example/kestrup.html"));
  EXPECT_EQ(saved.LastCheckDate(), IsoDate(0));
  EXPECT_EQ(TyaAppInfo(QStringLiteral("Kestrup")).BuildVer(), QStringLiteral("12"));
  EXPECT_FALSE(QFile::exists(AppXmlFile() + QStringLiteral(".tmp")));
}

TEST_F(UpdateTest, IncompleteOrForeignListsChangeNothing) {
  struct Case {
    const char *Name;
    QString Attributes;
    QByteArray List;
  };
  const QString usual = QStringLiteral("AppCode=\"Kestrup\" BuildVer=\"12\" UpdatePeriod=\"0\"");
  const Case cases[] = {
      {"no LastVer", usual, "[Kestrup]\r\nDisplayVer=2\r\nURL=http://a.example/\r\n"},
      {"no URL", usual, "[Kestrup]\r\nLastVer=20\r\n"},
      {"no section", usual, "[Other]\r\nLastVer=20\r\nURL=http://a.example/\r\n"},
      {"empty AppCode", QStringLiteral("BuildVer=\"12\" UpdatePeriod=\"0\""),
       "[]\r\nLastVer=20\r\nURL=http://a.example/\r\n"},
      {"empty list", usual, "  \r\n\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAppXml(c.Attributes);
    ServeList(c.List);
    const QByteArray before = AppXml();
    TestMaster master;
    master.CheckUpdate();
    EXPECT_EQ(AppXml(), before);
    EXPECT_EQ(master.FNotices, 0);
  }
}

TEST_F(UpdateTest, FailedRequestLeavesAppXmlByteIdentical) {
  ServeNewerVersion();
  const QString site = FNginx.Url(QStringLiteral("/"));
  struct Case {
    const char *Name;
    QString Site;
  };
  const Case cases[] = {
      {"404", FNginx.Url(QStringLiteral("/missing/"))},
      {"503", FNginx.Url(QStringLiteral("/error503/"))},
      {"redirect", FNginx.Url(QStringLiteral("/redirect2/"))},
      {"no server", QStringLiteral("http://127.0.0.1:%1/").arg(NginxServer::FreePort())},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    qputenv("KESTRUP_SITE", c.Site.toUtf8());
    WriteAppXml(QStringLiteral("0"), IsoDate(-5));
    const QByteArray before = AppXml();
    TestMaster master;
    master.CheckUpdate();
    EXPECT_EQ(AppXml(), before);
    EXPECT_EQ(master.FNotices, 0);
  }

  qputenv("KESTRUP_SITE", site.toUtf8());
  const QByteArray malformed = "<?xml version=\"1.0\"?>\r\n<Application><Updater AppCode=\"Kestrup\"></Application>";
  FHome.WriteFile(QStringLiteral("App.xml"), malformed);
  TestMaster master;
  EXPECT_NO_THROW(master.CheckUpdate());
  EXPECT_EQ(AppXml(), malformed);

  QFile::remove(AppXmlFile());
  TestMaster withoutFile;
  withoutFile.CheckUpdate();
  EXPECT_FALSE(QFile::exists(AppXmlFile())) << "without AppCode nothing is written";
}

// A list served a byte a second after its first KiB, or one larger than the cap, is dropped
// within the request's time limit: the checker never waits for it to end.
TEST_F(UpdateTest, TricklingOrOversizedListsEndTheCheck) {
  const QByteArray list = "[Kestrup]\r\nLastVer=13\r\nDisplayVer=1.3\r\nURL=https://www.morvale.example/new\r\n";
  // Header and body end some bytes after the first KiB: some seconds in all.
  ServeList(list + QByteArray(800 - list.size(), ' '));
  FHome.WriteFile(QStringLiteral("site/big/updates.txt"), list + QByteArray(TyaUpdateMaster::DefaultMaxListSize, ' '));
  const struct {
    const char *Name;
    QString Site;
  } cases[] = {{"trickling", FNginx.Url(QStringLiteral("/trickle/"))},
               {"oversized", FNginx.Url(QStringLiteral("/big/"))}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    qputenv("KESTRUP_SITE", c.Site.toUtf8());
    WriteAppXml(QStringLiteral("0"), QString());
    const QByteArray before = AppXml();
    TestMaster master;
    master.SetRequestTimeOut(1500);
    master.CheckUpdate();
    EXPECT_EQ(AppXml(), before);
    EXPECT_EQ(master.FNotices, 0);
  }
}

TEST_F(UpdateTest, UpdateServerCountsOnlyOnTheProductSite) {
  FHome.WriteFile(QStringLiteral("site/lists/kestrup.txt"), "[Kestrup]\r\nLastVer=15\r\nURL=http://a.example/15\r\n");
  FHome.WriteFile(QStringLiteral("site/foreign.txt"), "[Kestrup]\r\nLastVer=66\r\nURL=http://evil.example/\r\n");
  ServeNewerVersion();
  // The same server under another name counts as another site.
  const QString foreign = QStringLiteral("http://localhost:%1/foreign.txt").arg(FNginx.Port());
  struct Case {
    QString Server;
    QString DisplayVer;
  };
  const Case cases[] = {{FNginx.Url(QStringLiteral("/lists/kestrup.txt")), QStringLiteral("15")},
                        {foreign, QStringLiteral("1.3")},
                        {QString(), QStringLiteral("1.3")}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Server.toStdString());
    WriteAppXml(QStringLiteral("AppCode=\"Kestrup\" BuildVer=\"12\" UpdateServer=\"%1\"").arg(c.Server));
    TestMaster master;
    master.CheckUpdate();
    EXPECT_EQ(SavedUpdater().DisplayVer(), c.DisplayVer);
  }

  qunsetenv("KESTRUP_SITE");
  WriteAppXml(QStringLiteral("AppCode=\"Kestrup\" UpdateServer=\"%1\"").arg(foreign));
  TestMaster builtIn;
  EXPECT_EQ(builtIn.UpdateInfo().RemoteUpdateFile(), QStringLiteral("https://www.morvale.example/updates.txt"));
}

TEST_F(UpdateTest, HttpsSiteIsVerified) {
  TestTlsFiles tls;
  ASSERT_TRUE(MakeTestTls(FHome.Path(), tls));
  NginxServer https;
  https.SetRoot(FHome.Path() + QStringLiteral("site"));
  https.EnableHttps(tls.CertFile, tls.KeyFile);
  ASSERT_TRUE(https.Start()) << https.Log().toStdString();
  ServeNewerVersion();
  qputenv("KESTRUP_SITE", https.HttpsUrl(QStringLiteral("/")).toUtf8());

  WriteAppXml(QStringLiteral("0"), QString());
  const QByteArray before = AppXml();
  TestMaster untrusted;
  untrusted.CheckUpdate();
  EXPECT_EQ(AppXml(), before) << "a certificate of an unknown authority is refused";

  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(tls.CaFile));
  TestMaster trusted;
  trusted.CheckUpdate();
  TyaHttpClient::SetExtraCaFile(QString());
  EXPECT_EQ(SavedUpdater().DisplayVer(), QStringLiteral("1.3"));
}

TEST(CheckDate, WrittenIsoReadIsoOrShortFormat) {
  const QDate date(2026, 3, 4);
  EXPECT_EQ(FormatCheckDate(date), QStringLiteral("2026-03-04"));
  EXPECT_EQ(ParseCheckDate(QStringLiteral(" 2026-03-04 ")), date);
  EXPECT_EQ(ParseCheckDate(QLocale::system().toString(date, QLocale::ShortFormat)), date);
  EXPECT_FALSE(ParseCheckDate(QStringLiteral("2026-13-40")).isValid());
  EXPECT_FALSE(ParseCheckDate(QString()).isValid());
}
