// The pages an analysis reads are bounded: cut at MaxPageSize counted after decoding (a page of
// a few KiB on the wire can decode to many MiB), and ended at the deadline of ten read time-outs
// when they trickle in without ever stalling. Pages of the scripted server: a link to first.jpg,
// spaces, a link to last.jpg.
#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/platform/yHttpClient.h"

#include "tests/support/ScriptedServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 cMiB = 1024 * 1024;

struct TyaPageRunLog {
  QStringList Reports;
  QStringList Errors;
  bool Finished = false;
};

class AnalysisPageLimit : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FServer.Start()) << FServer.Log().toStdString(); }

  TyaPageRunLog Run(const QString &AUrl, int AReadTimeOut, qint64 AMaxPageSize, quint32 AMaxDepth = 1) {
    TyaAnalysisController controller;
    TyaPageRunLog log;
    controller.SetOnGetUrlNotify([&log](TyaComponent *, const QString &AUrl, const QString &, const QString &, bool &) {
      log.Reports << AUrl.section(QLatin1Char('/'), -1);
    });
    controller.SetOnError([&log](TyaComponent *ASender) { log.Errors << ASender->LastError(); });
    controller.SetOnAllFinished([&log](TyaComponent *) { log.Finished = true; });
    TyaAnalysisInfo &info = controller.AnalysisInfo();
    info.SetMaxDepth(AMaxDepth);
    info.SetFileTypes(GetUrlInfo()->GetDefaultFileTypes());
    info.SetReadTimeOut(AReadTimeOut);
    info.SetMaxPageSize(AMaxPageSize);
    controller.Prepare();
    controller.Start(AUrl, true);
    EXPECT_TRUE(WaitUntil([&] { return log.Finished; }, 30000)) << AUrl.toStdString();
    controller.Stop();
    log.Reports.sort();
    return log;
  }

  ScriptedServer FServer;
};

} // namespace

// A page that is only fetched for its content type (the last level) loses nothing by being cut.
TEST_F(AnalysisPageLimit, APageBeyondTheLimitIsParsedUpToItWithAWarning) {
  const QString both = QStringLiteral("first.jpg last.jpg");
  const struct {
    const char *Mode;
    qint64 Size;
    qint64 Limit;
    quint32 Depth;
    QString Reports;
    bool Warned;
  } cases[] = {
      {"page", 3 * cMiB, 1 * cMiB, 1, QStringLiteral("first.jpg"), true},
      {"gzip-page", 64 * cMiB, 1 * cMiB, 1, QStringLiteral("first.jpg"), true},
      {"page", 3 * cMiB, 32 * cMiB, 1, both, false},
      {"gzip-page", 3 * cMiB, 0, 1, both, false},
      {"page", 3 * cMiB, 1 * cMiB, 0, QString::number(3 * cMiB), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + std::to_string(c.Size) + " limit " + std::to_string(c.Limit) + " depth " +
                 std::to_string(c.Depth));
    const QString url = FServer.Url(QString::fromLatin1(c.Mode), c.Size);
    const TyaPageRunLog log = Run(url, 5000, c.Limit, c.Depth);
    EXPECT_TRUE(log.Finished);
    EXPECT_EQ(log.Reports.join(QLatin1Char(' ')), c.Reports);
    const QString warning = url + QStringLiteral("#Page larger than 1 MiB: read up to that size, the rest ignored");
    EXPECT_EQ(log.Errors, c.Warned ? QStringList{warning} : QStringList());
  }
}

// Small on the wire, 64 MiB decoded: the buffer never holds more than the limit, and the transfer
// is ended rather than read to its end.
TEST_F(AnalysisPageLimit, TheBufferOfAGzipBombStopsAtTheLimit) {
  TyaHttpClient http;
  http.SetReadTimeOut(5000);
  TyaPageBuffer body(http, 1 * cMiB);
  EXPECT_FALSE(http.Get(FServer.Url(QStringLiteral("gzip-page"), 64 * cMiB), &body));
  EXPECT_EQ(http.ErrorKind(), yneAborted);
  EXPECT_TRUE(body.Full());
  EXPECT_EQ(body.Data().size(), 1 * cMiB);
  EXPECT_TRUE(body.Data().startsWith("<html><body><a href=\"/first.jpg\">"));
}

// A byte every 100 ms, or a header line every 200 ms, never trips a 300 ms read time-out; the
// page's deadline (3 s) ends it, in the body or still in the header of HEAD.
TEST_F(AnalysisPageLimit, ATricklingPageEndsAtItsDeadline) {
  for (const char *mode : {"trickle-page", "trickle-header"}) {
    SCOPED_TRACE(mode);
    const QString url = FServer.Url(QString::fromLatin1(mode), 1000);
    // The read time-out stays well above the server's 100 and 200 ms pauses, also on a loaded machine.
    const TyaPageRunLog log = Run(url, 600, 32 * cMiB);
    EXPECT_TRUE(log.Finished);
    EXPECT_EQ(log.Reports, QStringList());
    EXPECT_EQ(log.Errors, QStringList{url + QStringLiteral("#Page not read completely within 6000 ms")});
  }
}
