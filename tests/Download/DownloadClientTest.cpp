// The download client: segment plan, size filter, protocol helpers, and whole downloads against
// nginx, pyftpdlib and the scripted faulty server on 127.0.0.1.

#include "Lib/Download/yDownload.h"
#include "Lib/Download/yFTP.h"
#include "Lib/Download/yHTTP.h"
#include "Lib/platform/yHttpClient.h"
#include "tests/Download/DownloadTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestTls.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>

namespace {

TEST(SegmentPlan, CountAndRanges) {
  struct Case {
    qint64 Size;
    bool Ranges;
    int ThreadCount;
    QList<TyaSegmentRange> Expected;
  };
  const Case cases[] = {
      {102400, true, 5, {{0, 102399}}},
      {102401, false, 5, {{0, 102400}}},
      {102401, true, 5, {{0, 20479}, {20480, 40959}, {40960, 61439}, {61440, 81919}, {81920, 102400}}},
      {1000000, true, 3, {{0, 333332}, {333333, 666665}, {666666, 999999}}},
      {0, true, 5, {{0, -1}}},  // header failed: size unknown
      {-1, true, 5, {{0, -2}}}, // no Content-Length
      {200000, true, 0, {{0, 199999}}},
      {200000, true, -4, {{0, 199999}}},
      // Beyond 2 GiB the offsets stay exact.
      {5000000001LL, true, 2, {{0, 2500000000LL - 1}, {2500000000LL, 5000000000LL}}},
  };
  for (const Case &c : cases) {
    const QList<TyaSegmentRange> plan = PlanSegments(c.Size, GetSegmentCount(c.Size, c.Ranges, c.ThreadCount));
    ASSERT_EQ(plan.size(), c.Expected.size()) << c.Size;
    for (int i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].StartPos, c.Expected[i].StartPos) << c.Size << " segment " << i;
      EXPECT_EQ(plan[i].EndPos, c.Expected[i].EndPos) << c.Size << " segment " << i;
    }
  }
}

TEST(SegmentPlan, ThreadCountIsKeptWithinOneAndTen) {
  TyaFileDownload client;
  const std::pair<int, int> cases[] = {{12, 10}, {3, 3}, {0, 1}, {-5, 1}, {10, 10}};
  for (const auto &[given, stored] : cases) {
    client.SetThreadCount(given);
    EXPECT_EQ(client.ThreadCount(), stored) << given;
  }
}

TEST(DownloadInfo, SizeFilter) {
  struct Case {
    qint64 Size;
    qint64 Filter;
    const char *Oper;
    bool Passes;
  };
  const Case cases[] = {
      {2048, 2, ">", false},   {2048, 2, "<", false}, {2049, 2, ">", true},
      {2047, 2, "less", true}, {2048, 0, ">", true},  {2048, 2, "unLIMITED", true},
      {2048, 2, " ", true},    {0, 2, ">", true},     {-1, 2, "<", true},
  };
  for (const Case &c : cases) {
    TyaDownloadInfo info;
    info.SetFileSize(c.Size);
    info.SetFilterFileSize(c.Filter);
    info.SetFileSizeOper(QString::fromLatin1(c.Oper));
    EXPECT_EQ(info.CheckFilterFileSize(), c.Passes) << c.Size << " " << c.Filter << " " << c.Oper;
  }
}

TEST(DownloadInfo, AssignRaisesChangeEventsOnlyOnChange) {
  TyaDownloadInfo source, dest;
  int states = 0, sizes = 0;
  dest.SetOnStateChanged([&](TyaDownloadInfo *) { ++states; });
  dest.SetOnFileSizeChanged([&](TyaDownloadInfo *) { ++sizes; });
  source.SetUrl(QStringLiteral("http://h/a.jpg"));
  source.SetState(ypsStarting);
  source.SetFileSize(10);
  source.SetTagText(QStringLiteral("tag"));
  dest.Assign(source);
  dest.Assign(source);
  EXPECT_EQ(states, 1);
  EXPECT_EQ(sizes, 1);
  EXPECT_EQ(dest.Url(), source.Url());
  EXPECT_EQ(dest.TagText(), QStringLiteral("tag"));
}

TEST(HttpHelper, AcceptRangesAndContentRange) {
  const TyaClientHelper *helper = HTTPClientHelper();
  EXPECT_TRUE(helper->AcceptRanges({QStringLiteral("Server: x"), QStringLiteral("Accept-Ranges: bytes")}));
  EXPECT_FALSE(helper->AcceptRanges({QStringLiteral("accept-ranges: None")}));
  EXPECT_FALSE(helper->AcceptRanges({QStringLiteral("X-Note: accept-ranges bytes")}));
  EXPECT_FALSE(helper->AcceptRanges({QStringLiteral("Content-Length: 5")}));
  EXPECT_FALSE(helper->AcceptRanges({}));

  qint64 start = 0, end = 0;
  EXPECT_TRUE(ParseContentRange(QStringLiteral("bytes 100-199/1000"), start, end));
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 199);
  EXPECT_TRUE(ParseContentRange(QStringLiteral("bytes 0-4999999999/*"), start, end));
  EXPECT_EQ(end, 4999999999LL);
  EXPECT_FALSE(ParseContentRange(QStringLiteral("bytes */1000"), start, end));
  EXPECT_FALSE(ParseContentRange(QString(), start, end));
}

TEST(FtpHelper, PrepareRequestSplitsTheUrl) {
  struct Case {
    const char *Url;
    int Port;
    const char *User, *Password, *Host, *Remote;
  };
  const Case cases[] = {
      {"ftp://me:secret@files.example:2121/pub/a.bin", 2121, "me", "secret", "files.example", "/pub/a.bin"},
      {"ftp://files.example/pub/a.bin", 21, "", "", "files.example", "/pub/a.bin"},
      {"ftp://files.example:abc/pub/a.bin", 21, "", "", "files.example", "/pub/a.bin"},
  };
  for (const Case &c : cases) {
    TyaFTPResponseHeaderInfo record;
    FTPClientHelper()->PrepareRequest(QString::fromLatin1(c.Url), record, QStringLiteral("http://referer"));
    EXPECT_EQ(record.Port(), c.Port) << c.Url;
    EXPECT_EQ(record.UserName(), QString::fromLatin1(c.User)) << c.Url;
    EXPECT_EQ(record.PassWord(), QString::fromLatin1(c.Password)) << c.Url;
    EXPECT_EQ(record.Host(), QString::fromLatin1(c.Host)) << c.Url;
    EXPECT_EQ(record.RemoteFile(), QString::fromLatin1(c.Remote)) << c.Url;
    EXPECT_TRUE(record.Referer().isEmpty());
  }
  EXPECT_FALSE(FTPClientHelper()->AcceptRanges({QStringLiteral("Accept-Ranges: bytes")}));
}

TEST(FileDownload, UnknownSchemeFailsAtOnceAndIsReleased) {
  ClientRun run;
  run.Info().SetUrl(QStringLiteral("mms://media.example/a.asf"));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Info().State(), ypsFailed);
  EXPECT_EQ(run.Info().ErrorType(), yetFinal);
  EXPECT_EQ(run.Client->ClientState(), ycsFailed);
  EXPECT_EQ(run.Ends, 1);
  PumpEvents(50);
  EXPECT_EQ(run.Frees, 1);
}

TEST(FileDownload, ProtocolIsChosenByTheBeginningOfTheUrl) {
  TyaFileDownload client;
  const std::pair<const char *, const char *> cases[] = {
      {"HTTP://h/a.jpg", "http"}, {"https://h/a.jpg", "http"}, {"Ftp://h/a.jpg", "ftp"}, {"mms://h/a.asf", "none"}};
  for (const auto &[url, protocol] : cases) {
    std::unique_ptr<TyaResponseHeaderInfo> record(client.GetResponseHeaderInfoClass(QString::fromLatin1(url))());
    const char *made = dynamic_cast<TyaHTTPResponseHeaderInfo *>(record.get())  ? "http"
                       : dynamic_cast<TyaFTPResponseHeaderInfo *>(record.get()) ? "ftp"
                                                                                : "none";
    EXPECT_STREQ(made, protocol) << url;
  }
}

// A segment thread that gets its data and is asked to end before it can hand it over.
class HeldSegmentThread : public TyaHTTPDownloadThread {
public:
  using TyaHTTPDownloadThread::TyaHTTPDownloadThread;

protected:
  void DoDownload(TyaNetClient &, QIODevice &ADest) override {
    ADest.write("data");
    Terminate();
  }
};

// A download whose segments run TThread.
template <class TThread>
class DownloadWith : public TyaFileDownload {
protected:
  TyaDownloadThreadClass GetDownloadThreadClass(const QString &) const override { return &NewDownloadThread<TThread>; }
};
using HeldDownload = DownloadWith<HeldSegmentThread>;

TEST(FileDownload, AClientWhoseThreadsEndWithoutReportEndsFailed) {
  NginxServer nginx;
  QTemporaryDir root, out;
  WriteTestFile(root.path(), QStringLiteral("a.bin"), FixtureBytes(300000));
  nginx.SetRoot(root.path());
  ASSERT_TRUE(nginx.Start()) << nginx.Log().toStdString();
  HeldDownload client;
  int ends = 0, frees = 0;
  client.SetOnEnd([&](TyaDownloadClient *) { ++ends; });
  client.SetOnFree([&](TyaDownloadClient *) { ++frees; });
  client.SetThreadCount(3);
  client.DownloadInfo().SetUrl(nginx.Url(QStringLiteral("/a.bin")));
  client.DownloadInfo().SetOutputPath(out.path());
  client.DownloadInfo().SetState(ypsStarting);
  client.Start();
  ASSERT_TRUE(WaitUntil([&] { return frees > 0; }));
  EXPECT_EQ(client.ThreadItemCount(), 3);
  EXPECT_EQ(client.DownloadInfo().State(), ypsFailed);
  EXPECT_EQ(client.DownloadInfo().ErrorType(), yetNormal);
  EXPECT_TRUE(client.DownloadInfo().ErrorMsg().contains(QStringLiteral("before all of its data")));
  EXPECT_EQ(ends, 1);
  PumpEvents(50);
  EXPECT_EQ(frees, 1);
  EXPECT_TRUE(FolderFiles(out.path()).isEmpty());
}

// A segment thread that waits for the test to open its gate, then fails.
std::atomic<bool> LateGateOpen{false};

class LateSegmentThread : public TyaHTTPDownloadThread {
public:
  using TyaHTTPDownloadThread::TyaHTTPDownloadThread;

protected:
  void DoDownload(TyaNetClient &, QIODevice &) override {
    while (!LateGateOpen)
      QThread::msleep(1);
    throw std::runtime_error("late failure");
  }
};

using LateDownload = DownloadWith<LateSegmentThread>;

// Threads know their client by id only: the reports of a client destroyed while its thread still
// runs reach nobody (no crash, nothing counted), while a live client's reach it. Worth running
// under ASan.
TEST(ClientReports, ReportsOfAClientThatIsGoneAreDropped) {
  QTemporaryDir out;
  struct Counts {
    int Ends = 0, Errors = 0, Frees = 0;
  } gone, live;
  const auto make = [&](Counts &ACounts) {
    auto client = std::make_unique<LateDownload>();
    client->SetOnEnd([&ACounts](TyaDownloadClient *) { ++ACounts.Ends; });
    client->SetOnError([&ACounts](TyaTCPClient *) { ++ACounts.Errors; });
    client->SetOnFree([&ACounts](TyaDownloadClient *) { ++ACounts.Frees; });
    client->SetThreadCount(1);
    client->DownloadInfo().SetUrl(QStringLiteral("http://127.0.0.1:9/late.bin"));
    client->DownloadInfo().SetOutputPath(out.path());
    client->Start();
    return client;
  };
  LateGateOpen = false;
  std::unique_ptr<LateDownload> goneClient = make(gone);
  const std::unique_ptr<LateDownload> liveClient = make(live);
  ASSERT_TRUE(goneClient->HasLiveThreads() && liveClient->HasLiveThreads());
  const TyaClientId goneId = goneClient->Id();
  EXPECT_NE(goneId, liveClient->Id());
  goneClient.reset();
  EXPECT_EQ(TyaRegistry<TyaClientReportReceiver>::Find(goneId), nullptr);

  // A report under the gone id, from a worker thread, is taken by nobody.
  bool taken = true;
  std::thread worker([&] {
    TyaClientReport report;
    report.Client = goneId;
    report.Kind = yrkError;
    taken = DeliverClientReport(report);
  });
  ASSERT_TRUE(WaitUntil([&] { return !taken; }));
  worker.join();

  LateGateOpen = true;
  ASSERT_TRUE(WaitUntil([&] { return live.Frees > 0; }));
  TyaBaseThread::WaitForAll();
  EXPECT_EQ(gone.Ends + gone.Errors + gone.Frees, 0);
  EXPECT_EQ(live.Ends, 1);
  EXPECT_EQ(live.Errors, 1);
  EXPECT_EQ(live.Frees, 1);
  EXPECT_EQ(liveClient->DownloadInfo().ErrorMsg(), QStringLiteral("late failure"));
  EXPECT_TRUE(FolderFiles(out.path()).isEmpty());
}

// A folder served by nginx and a separate output folder.
class HttpDownload : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FRoot.isValid() && FOut.isValid());
    FData = FixtureBytes(1000007);
    WriteTestFile(FRoot.path(), QStringLiteral("big.bin"), FData);
    WriteTestFile(FRoot.path(), QStringLiteral("small.jpg"), FixtureBytes(5000, 2));
    WriteTestFile(FRoot.path(), QStringLiteral("data"), FixtureBytes(3000, 3));
    WriteTestFile(FRoot.path(), QStringLiteral("empty.jpg"), QByteArray());
    FNginx.SetRoot(FRoot.path());
    // Servers that refuse HEAD with a status but serve GET.
    for (const int status : {403, 405, 410, 429, 500, 503})
      FNginx.AddLocations(QStringLiteral("location /head%1/ { alias %2/; if ($request_method = HEAD) { return %1; } }")
                              .arg(status)
                              .arg(FRoot.path()));
    FNginx.AddLocations(QStringLiteral("location /nocontent/ { return 204; }"));
    // A server that hangs up on HEAD but serves GET.
    FNginx.AddLocations(
        QStringLiteral("location /headclose/ { alias %1/; if ($request_method = HEAD) { return 444; } }")
            .arg(FRoot.path()));
  }
  void StartNginx() { ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString(); }
  void Prepare(ClientRun &ARun, const QString &APath, int AThreads = 10) {
    ARun.Info().SetUrl(FNginx.Url(APath));
    ARun.Info().SetOutputPath(FOut.path());
    ARun.Client->SetThreadCount(AThreads);
  }
  QString OutFile(const QString &AName) const { return QDir(FOut.path()).filePath(AName); }

  QTemporaryDir FRoot, FOut;
  QByteArray FData;
  NginxServer FNginx;
};

TEST_F(HttpDownload, SplitsIntoSegmentsAndWritesTheSameBytes) {
  StartNginx();
  for (const int threads : {1, 10}) {
    ClientRun run;
    Prepare(run, QStringLiteral("/big.bin"), threads);
    ASSERT_TRUE(run.Run()) << threads;
    ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Info().FileSize(), FData.size());
    EXPECT_EQ(run.Client->ThreadTotalCount(), threads);
    const QList<TyaSegmentRange> plan = PlanSegments(FData.size(), threads);
    ASSERT_EQ(run.Client->ThreadItemCount(), threads);
    for (int i = 0; i < threads; ++i) {
      EXPECT_EQ(run.Client->ThreadItems(i)->StartPos, plan[i].StartPos);
      EXPECT_EQ(run.Client->ThreadItems(i)->EndPos, plan[i].EndPos);
    }
    EXPECT_EQ(run.Client->DownloadedBytes(), FData.size());
    const QString expectedName = OutFile(threads == 1 ? QStringLiteral("big.bin") : QStringLiteral("big(1).bin"));
    EXPECT_EQ(run.Client->SavedFileName(), expectedName);
    EXPECT_EQ(FileSha256(expectedName), Sha256(FData));
    EXPECT_EQ(run.Ends, 1);
    EXPECT_EQ(run.Frees, 1);
  }
  EXPECT_EQ(FolderFiles(FOut.path()), QStringList({QStringLiteral("big(1).bin"), QStringLiteral("big.bin")}));
}

TEST_F(HttpDownload, HeaderFailureGivesOneSegmentOfUnknownSize) {
  StartNginx();
  ClientRun run;
  Prepare(run, QStringLiteral("/headclose/big.bin"));
  ASSERT_TRUE(run.Run());
  ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
  // Planned without a size; once saved, the file has the size it was saved with.
  EXPECT_EQ(run.Client->ThreadTotalCount(), 1);
  EXPECT_EQ(run.Client->ThreadItems(0)->EndPos, -1);
  EXPECT_EQ(run.Info().FileSize(), FData.size());
  EXPECT_EQ(FileSha256(OutFile(QStringLiteral("big.bin"))), Sha256(FData));
}

TEST_F(HttpDownload, ErrorStatusesAndTheirErrorTypes) {
  StartNginx();
  struct Case {
    const char *Path;
    TyaObjectErrorType Type;
  };
  for (const Case &c :
       {Case{"/missing/a.jpg", yetFinal}, Case{"/nothere.jpg", yetFinal}, Case{"/error503/a.jpg", yetNormal}}) {
    ClientRun run;
    Prepare(run, QString::fromLatin1(c.Path));
    ASSERT_TRUE(run.Run()) << c.Path;
    EXPECT_EQ(run.Info().State(), ypsFailed) << c.Path;
    EXPECT_EQ(run.Info().ErrorType(), c.Type) << c.Path;
    ASSERT_EQ(run.ErrorTexts.size(), 1) << c.Path;
    EXPECT_TRUE(run.ErrorTexts[0].startsWith(FNginx.Url(QString::fromLatin1(c.Path)) + QLatin1Char('#')))
        << run.ErrorTexts[0].toStdString();
  }
  EXPECT_TRUE(FolderFiles(FOut.path()).isEmpty());
}

TEST_F(HttpDownload, ARefusedHeaderRequestLetsOneGetDecide) {
  StartNginx();
  for (const int status : {403, 405, 429, 500, 503}) {
    ClientRun run;
    Prepare(run, QStringLiteral("/head%1/big.bin").arg(status));
    ASSERT_TRUE(run.Run()) << status;
    ASSERT_EQ(run.Info().State(), ypsFinished) << status << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Client->ThreadTotalCount(), 1) << status;
    EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(FData)) << status;
  }
  // A file that is gone is a final error at the header request already.
  ClientRun gone;
  Prepare(gone, QStringLiteral("/head410/big.bin"));
  ASSERT_TRUE(gone.Run());
  EXPECT_EQ(gone.Info().State(), ypsFailed);
  EXPECT_EQ(gone.Info().ErrorType(), yetFinal);
  EXPECT_EQ(gone.Client->ThreadItemCount(), 0);
}

TEST_F(HttpDownload, EmptyRepliesAreSavedAsEmptyFiles) {
  StartNginx();
  for (const char *path : {"/empty.jpg", "/nocontent/none.jpg"}) {
    ClientRun run;
    Prepare(run, QString::fromLatin1(path));
    ASSERT_TRUE(run.Run()) << path;
    ASSERT_EQ(run.Info().State(), ypsFinished) << path << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(run.Client->SavedFileName().isEmpty()) << path;
    EXPECT_EQ(QFileInfo(run.Client->SavedFileName()).size(), 0) << path;
  }
  EXPECT_EQ(FolderFiles(FOut.path()), QStringList({QStringLiteral("empty.jpg"), QStringLiteral("none.jpg")}));
}

TEST_F(HttpDownload, ANameTooLongForTheFileSystemIsShortened) {
  StartNginx();
  // A long query string of percent-encoded UTF-8, as signed CDN links have.
  const QString path = QStringLiteral("/small.jpg?sig=") + QString::fromUtf8("%C3%A9").repeated(200);
  QStringList saved;
  for (int i = 0; i < 2; ++i) {
    ClientRun run;
    Prepare(run, path);
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    saved << QFileInfo(run.Client->SavedFileName()).fileName();
    EXPECT_LE(saved.last().toUtf8().size(), 255) << saved.last().toStdString();
    EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(FixtureBytes(5000, 2)));
  }
  EXPECT_NE(saved[0], saved[1]);
  EXPECT_EQ(FolderFiles(FOut.path()).size(), 2);
}

// Over one connection the redirects are the GET's own; over four, the header request's.
TEST_F(HttpDownload, RedirectHopsLeadTheSegmentsToTheTarget) {
  StartNginx();
  for (const int threads : {1, 4}) {
    ClientRun run;
    Prepare(run, QStringLiteral("/redirect2/big.bin"), threads);
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.Info().Redirected()) << threads;
    EXPECT_EQ(run.Info().Url(), FNginx.Url(QStringLiteral("/big.bin"))) << threads;
    EXPECT_EQ(run.Client->ThreadItems(threads - 1)->Url, FNginx.Url(QStringLiteral("/big.bin"))) << threads;
    EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(FData)) << threads;
  }
}

// An owner that saves the data itself reads the whole file, and the part file the segments were
// written to is removed.
TEST_F(HttpDownload, OwnerThatSavesReadsTheWholeFileAndNoFileIsLeft) {
  StartNginx();
  ClientRun run;
  Prepare(run, QStringLiteral("/big.bin"));
  QByteArray saved;
  run.Client->SetOnSave([&](TyaDownloadClient *, const QString &, QIODevice &AStream, bool &ASaved) {
    saved = AStream.readAll();
    ASaved = true;
  });
  ASSERT_TRUE(run.Run());
  ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(run.Client->ThreadTotalCount(), 10);
  EXPECT_EQ(Sha256(saved), Sha256(FData));
  EXPECT_TRUE(FolderFiles(FOut.path()).isEmpty());
}

TEST_F(HttpDownload, SizeFilterAndIgnoreExistsFinishWithoutWriting) {
  StartNginx();
  // Over one connection the size comes with the GET, which is then broken off.
  for (const int threads : {1, 10}) {
    ClientRun run;
    Prepare(run, QStringLiteral("/big.bin"), threads);
    run.Info().SetFilterFileSize(100);
    run.Info().SetFileSizeOper(QStringLiteral("<"));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Info().State(), ypsFinished) << threads;
    EXPECT_EQ(run.Info().FileSize(), FData.size()) << threads;
    EXPECT_TRUE(run.Client->SavedFileName().isEmpty()) << threads;
    EXPECT_EQ(run.Ends, 1) << threads;
    if (threads > 1) {
      EXPECT_EQ(run.Client->ThreadItemCount(), 0) << "a header request starts no segment";
    }
  }
  const QString existing = WriteTestFile(FOut.path(), QStringLiteral("mine.jpg"), "keep");
  {
    ClientRun run;
    Prepare(run, QStringLiteral("/small.jpg"));
    run.Info().SetLocalFileName(existing);
    run.Info().SetIgnoreExists(true);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Info().State(), ypsFinished);
  }
  EXPECT_EQ(FolderFiles(FOut.path()), QStringList{QStringLiteral("mine.jpg")});
  EXPECT_EQ(FileSha256(existing), Sha256("keep"));
}

TEST_F(HttpDownload, NamesAreUniqueAfterTheExtensionIsAdded) {
  StartNginx();
  // "data" has no extension; its content type is application/octet-stream, which only the full
  // table's catch-all row lists: the file gets ".tmp", and "data.tmp" is taken already.
  WriteTestFile(FOut.path(), QStringLiteral("data.tmp"), "other");
  WriteTestFile(FOut.path(), QStringLiteral("small.jpg"), "other");
  for (const char *path : {"/data", "/small.jpg"}) {
    ClientRun run;
    Prepare(run, QString::fromLatin1(path));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Info().State(), ypsFinished) << path;
  }
  EXPECT_EQ(FolderFiles(FOut.path()), QStringList({QStringLiteral("data(1).tmp"), QStringLiteral("data.tmp"),
                                                   QStringLiteral("small(1).jpg"), QStringLiteral("small.jpg")}));
  EXPECT_EQ(FileSha256(OutFile(QStringLiteral("data.tmp"))), Sha256("other"));
  EXPECT_EQ(FileSha256(OutFile(QStringLiteral("small.jpg"))), Sha256("other"));
}

// A stopped download keeps what arrived: its part file with a map that names only bytes that are
// the server's.
TEST_F(HttpDownload, StopMidTransferKeepsWhatArrived) {
  StartNginx();
  ClientRun run;
  Prepare(run, QStringLiteral("/slow/big.bin"), 2);
  run.Client->Start();
  ASSERT_TRUE(WaitUntil([&] { return run.Client->SampleProgress() && run.Client->DownloadedBytes() > 100000; }));
  run.Client->Stop();
  // The attempt ends at once; what its aborted transfers report later reaches nobody.
  EXPECT_EQ(run.Info().State(), ypsFailed);
  EXPECT_EQ(run.Info().ErrorType(), yetNormal);
  EXPECT_TRUE(run.Info().ErrorMsg().contains(QStringLiteral("stopped")));
  EXPECT_EQ(run.Ends, 1);
  ASSERT_TRUE(WaitUntil([&] { return run.Frees > 0; }));
  PumpEvents(100);
  EXPECT_EQ(run.Ends, 1);
  EXPECT_EQ(run.Errors, 0);
  EXPECT_EQ(run.Frees, 1);
  EXPECT_EQ(run.Client->Phase(), yphFreed);
  const QMap<QString, TyaSegmentMap> maps = KeptMaps(FOut.path());
  ASSERT_EQ(maps.size(), 1);
  const TyaSegmentMap &map = maps.first();
  EXPECT_EQ(map.Url, FNginx.Url(QStringLiteral("/slow/big.bin")));
  EXPECT_EQ(map.SaveName, QStringLiteral("big.bin"));
  EXPECT_EQ(map.FileSize, FData.size());
  EXPECT_GE(map.DoneBytes(), 100000);
  EXPECT_LT(map.DoneBytes(), FData.size());
  EXPECT_EQ(run.Info().KeptBytes(), map.DoneBytes());
  EXPECT_TRUE(KeptBytesAreTheSource(FOut.path(), maps.firstKey(), map, FData));
  EXPECT_EQ(FolderFiles(FOut.path()).size(), 2);
}

// The output folder is opened once: renamed mid-download, with a symlink to another folder put in
// its place, the file still lands in the renamed folder and nothing goes through the symlink.
TEST_F(HttpDownload, AFolderRenamedMidDownloadKeepsItsFile) {
  StartNginx();
  const QString out = OutFile(QStringLiteral("out")), moved = OutFile(QStringLiteral("moved")),
                elsewhere = OutFile(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(elsewhere));
  ClientRun run;
  Prepare(run, QStringLiteral("/slow/big.bin"), 2);
  run.Info().SetOutputPath(out);
  run.Client->Start();
  // Sampled here, as an owner samples, so the rename comes while the segments still run.
  ASSERT_TRUE(WaitUntil([&] { return run.Client->SampleProgress() && run.Client->DownloadedBytes() > 100000; }));
  ASSERT_TRUE(QDir().rename(out, moved));
  ASSERT_TRUE(QFile::link(elsewhere, out));
  ASSERT_TRUE(WaitUntil([&] { return run.Frees > 0; }));
  ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(run.Client->SavedFileName(), moved + QStringLiteral("/big.bin"));
  EXPECT_EQ(FolderFiles(moved), QStringList({QStringLiteral("big.bin")}));
  EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(FData));
  EXPECT_TRUE(FolderFiles(elsewhere).isEmpty());
}

// Without an output folder the part file waits in the temporary folder; an owner that saves
// reads it from there, and nothing stays behind.
TEST_F(HttpDownload, WithoutAnOutputFolderThePartFileIsTemporary) {
  StartNginx();
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const ScopedEnv tempDir("TMPDIR", QFile::encodeName(temp.path()));
  ClientRun run;
  Prepare(run, QStringLiteral("/big.bin"), 3);
  run.Info().SetOutputPath(QString());
  QByteArray saved;
  run.Client->SetOnSave([&](TyaDownloadClient *, const QString &, QIODevice &AStream, bool &ASaved) {
    EXPECT_EQ(FolderFiles(temp.path()).size(), 1);
    saved = AStream.readAll();
    ASaved = true;
  });
  ASSERT_TRUE(run.Run());
  ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Sha256(saved), Sha256(FData));
  EXPECT_TRUE(FolderFiles(temp.path()).isEmpty());
}

TEST_F(HttpDownload, PauseHoldsTheTransferUntilResumed) {
  StartNginx();
  ClientRun run;
  Prepare(run, QStringLiteral("/slow/big.bin"), 4);
  run.Client->Start();
  // The client samples at its threads' reports too: the count may have moved before this sample.
  ASSERT_TRUE(WaitUntil([&] {
    run.Client->SampleProgress();
    return run.Client->DownloadedBytes() > 50000;
  }));
  run.Client->Pause();
  // Held once every transfer still running has put the pause into effect.
  ASSERT_TRUE(WaitUntil([&] { return run.Client->Holding(); }));
  run.Client->SampleProgress();
  const qint64 held = run.Client->DownloadedBytes();
  PumpEvents(700);
  EXPECT_FALSE(run.Client->SampleProgress());
  EXPECT_EQ(run.Client->DownloadedBytes(), held);
  run.Client->Pause();
  ASSERT_TRUE(WaitUntil([&] { return run.Frees > 0; }));
  EXPECT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(FileSha256(OutFile(QStringLiteral("big.bin"))), Sha256(FData));
}

TEST_F(HttpDownload, HttpsWithTheAddedAuthority) {
  TestTlsFiles tls;
  ASSERT_TRUE(QDir().mkpath(FRoot.path() + QStringLiteral("/tls")));
  ASSERT_TRUE(MakeTestTls(FRoot.path() + QStringLiteral("/tls"), tls));
  FNginx.EnableHttps(tls.CertFile, tls.KeyFile);
  StartNginx();
  const QString url = FNginx.HttpsUrl(QStringLiteral("/big.bin"));
  {
    ClientRun run;
    run.Info().SetUrl(url);
    run.Info().SetOutputPath(FOut.path());
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Info().State(), ypsFailed);
    ASSERT_FALSE(run.ErrorTexts.isEmpty());
    EXPECT_TRUE(run.ErrorTexts[0].contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << run.ErrorTexts[0].toStdString();
  }
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(tls.CaFile));
  ClientRun run;
  run.Info().SetUrl(url);
  run.Info().SetOutputPath(FOut.path());
  run.Client->SetThreadCount(5);
  ASSERT_TRUE(run.Run());
  TyaHttpClient::SetExtraCaFile(QString());
  ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(run.Client->ThreadTotalCount(), 5);
  EXPECT_EQ(FileSha256(OutFile(QStringLiteral("big.bin"))), Sha256(FData));
}

// Replies that would corrupt the file are segment errors and nothing is written. A range the
// server did not serve as asked sends the same attempt over one connection, without Range, and
// later attempts too.
TEST(FaultyServer, BadRangeRepliesAreSegmentErrors) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  QTemporaryDir out;
  struct Case {
    const char *Mode;
    qint64 Size;
    int Threads;
  };
  const Case cases[] = {
      {"long-range", 300000, 3},
      {"short", 300000, 3},
      {"short", 50000, 1},
      {"stall", 50000, 1},
  };
  for (const Case &c : cases) {
    ClientRun run;
    run.Info().SetUrl(server.Url(QString::fromLatin1(c.Mode), c.Size));
    run.Info().SetOutputPath(out.path());
    run.Info().SetReadTimeOut(500);
    run.Client->SetThreadCount(c.Threads);
    ASSERT_TRUE(run.Run()) << c.Mode;
    EXPECT_EQ(run.Client->ThreadTotalCount(), c.Threads) << c.Mode;
    EXPECT_EQ(run.Info().State(), ypsFailed) << c.Mode;
    EXPECT_EQ(run.Info().ErrorType(), yetNormal) << c.Mode;
    EXPECT_FALSE(run.Info().NoRanges()) << c.Mode;
    EXPECT_EQ(run.Ends, 1) << c.Mode;
  }
  EXPECT_TRUE(FolderFiles(out.path()).isEmpty());

  // A whole body for a range, a range one byte off, another range: the split attempt goes on over
  // one connection and ends well, once, with nothing of the wrong replies in the file.
  QTemporaryDir fellBack;
  for (const char *mode : {"ignore-range", "lying-range", "wrong-range"}) {
    ClientRun run;
    run.Info().SetUrl(server.Url(QString::fromLatin1(mode), 300000));
    run.Info().SetOutputPath(fellBack.path());
    run.Client->SetThreadCount(3);
    ASSERT_TRUE(run.Run()) << mode;
    ASSERT_EQ(run.Info().State(), ypsFinished) << mode << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.Info().NoRanges()) << mode;
    EXPECT_EQ(run.Client->ThreadTotalCount(), 1) << mode;
    EXPECT_EQ(run.Ends, 1) << mode;
    EXPECT_EQ(run.Errors, 0) << mode;
    EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(ScriptedServer::Pattern(300000))) << mode;
  }
  EXPECT_EQ(FolderFiles(fellBack.path()).size(), 3);

  // The honest mode of the same server passes, whole or in ranges; a download told that ranges
  // fail, or whose server announces "Accept-Ranges: none", goes over one connection without
  // Range and gets the whole file.
  struct Good {
    const char *Mode;
    int Threads;
    bool NoRanges;
    int Segments;
  };
  for (const Good &g : {Good{"ok", 3, false, 3}, Good{"ignore-range", 1, false, 1}, Good{"ignore-range", 3, true, 1},
                        Good{"wrong-range", 3, true, 1}, Good{"ranges-none", 3, false, 1}}) {
    ClientRun run;
    run.Info().SetUrl(server.Url(QString::fromLatin1(g.Mode), 300000));
    run.Info().SetOutputPath(out.path());
    run.Info().SetNoRanges(g.NoRanges);
    run.Client->SetThreadCount(g.Threads);
    ASSERT_TRUE(run.Run()) << g.Mode;
    ASSERT_EQ(run.Info().State(), ypsFinished) << g.Mode << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Client->ThreadTotalCount(), g.Segments) << g.Mode;
    EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(ScriptedServer::Pattern(300000))) << g.Mode;
  }
}

// Stopped while the header request is under way, the client ends at once and never starts its
// segments.
TEST(FaultyServer, StopDuringTheHeaderRequestStartsNoSegment) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  QTemporaryDir out;
  ClientRun run;
  run.Info().SetUrl(server.Url(QStringLiteral("head-stall"), 300000));
  run.Info().SetOutputPath(out.path());
  run.Info().SetReadTimeOut(1000);
  run.Client->SetThreadCount(3);
  run.Client->Start();
  ASSERT_TRUE(run.Client->HasHeadThread());
  PumpEvents(200);
  run.Client->Stop();
  EXPECT_EQ(run.Info().State(), ypsFailed);
  ASSERT_TRUE(WaitUntil([&] { return run.Frees > 0; }, 5000));
  PumpEvents(1500); // past the read time-out, when a header request still running would answer
  EXPECT_EQ(run.Client->ThreadItemCount(), 0);
  EXPECT_EQ(run.Ends, 1);
  EXPECT_EQ(run.Info().State(), ypsFailed);
  EXPECT_TRUE(FolderFiles(out.path()).isEmpty());
}

// A size beyond the free space fails at once, for good, before any segment starts; a disk that
// fills up mid-download (a small tmpfs, where root may mount one) fails the file. Nothing is left.
TEST(FaultyServer, NotEnoughDiskSpace) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const auto expectFullDisk = [&](const QString &AFolder, const QString &AUrl, bool AAtOnce) {
    ClientRun run;
    run.Info().SetUrl(AUrl);
    run.Info().SetOutputPath(AFolder);
    run.Client->SetThreadCount(3);
    ASSERT_TRUE(run.Run()) << AUrl.toStdString();
    EXPECT_EQ(run.Info().State(), ypsFailed) << AUrl.toStdString();
    EXPECT_TRUE(run.Info().ErrorMsg().contains(QStringLiteral("Not enough disk space")))
        << run.Info().ErrorMsg().toStdString();
    EXPECT_EQ(run.Info().ErrorType(), AAtOnce ? yetFinal : yetNormal) << AUrl.toStdString();
    if (AAtOnce) {
      EXPECT_EQ(run.Client->ThreadItemCount(), 0) << AUrl.toStdString();
    }
    EXPECT_TRUE(FolderFiles(AFolder).isEmpty()) << AUrl.toStdString();
  };
  expectFullDisk(out.path(), server.Url(QStringLiteral("ok"), qint64(1) << 50), true);

  const QByteArray disk = QFile::encodeName(out.path() + QStringLiteral("/disk"));
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(disk)));
  if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "no tmpfs: " << std::strerror(errno);
  const std::shared_ptr<void> unmount(nullptr, [&](void *) { ::umount2(disk.constData(), MNT_DETACH); });
  expectFullDisk(QFile::decodeName(disk), server.Url(QStringLiteral("ok"), 3000000), true);
  expectFullDisk(QFile::decodeName(disk), server.Url(QStringLiteral("no-length"), 3000000), false);
}

TEST(FtpDownload, AnonymousAndWithLogin) {
  QTemporaryDir root, out;
  const QByteArray data = FixtureBytes(250000, 7);
  WriteTestFile(root.path(), QStringLiteral("pub/a.bin"), data);
  FtpServer ftp;
  ASSERT_TRUE(ftp.Start(root.path())) << ftp.Log().toStdString();
  const QString server = QStringLiteral("127.0.0.1:%1").arg(ftp.Port());
  const QString login =
      QString::fromUtf8(QUrl::toPercentEncoding(ftp.User()) + ':' + QUrl::toPercentEncoding(ftp.Password()) + '@');
  for (const QString &url : {QStringLiteral("ftp://") + server + QStringLiteral("/pub/a.bin"),
                             QStringLiteral("FTP://") + login + server + QStringLiteral("/pub/a.bin")}) {
    ClientRun run;
    run.Info().SetUrl(url);
    run.Info().SetOutputPath(out.path());
    ASSERT_TRUE(run.Run()) << url.toStdString();
    ASSERT_EQ(run.Info().State(), ypsFinished) << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Info().FileSize(), data.size());
    EXPECT_EQ(run.Client->ThreadTotalCount(), 1);
    EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(data));
  }
  // The URL's escapes are decoded for the commands, into the bytes of the name as they are (not
  // UTF-8, "/" from "%2F"); an empty file is saved as one.
  WriteTestFile(root.path(), QStringLiteral("pub/sp ace 100%.jpg"), data.left(1000));
  WriteTestFile(root.path(), QStringLiteral("pub/empty.jpg"), QByteArray());
  WriteTestFile(root.path(), QStringLiteral("pub/deep/slash.jpg"), data.left(3000));
  // A name in Latin-1: its bytes are no UTF-8, so only the C library makes and removes it.
  const QByteArray latin1 = QFile::encodeName(root.path()) + "/pub/caf\xe9.jpg";
  const std::shared_ptr<void> removeLatin1(nullptr, [&](void *) { std::remove(latin1.constData()); });
  FILE *file = std::fopen(latin1.constData(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(data.constData(), 1, 2000, file), 2000u);
  std::fclose(file);
  for (const auto &[path, bytes] :
       {std::pair{"/pub/sp%20ace%20100%25.jpg", data.left(1000)}, std::pair{"/pub/empty.jpg", QByteArray()},
        std::pair{"/pub/caf%E9.jpg", data.left(2000)}, std::pair{"/pub%2Fdeep%2Fslash.jpg", data.left(3000)},
        std::pair{"/%2Fpub/deep/slash.jpg", data.left(3000)}}) {
    ClientRun run;
    run.Info().SetUrl(QStringLiteral("ftp://") + server + QString::fromLatin1(path));
    run.Info().SetOutputPath(out.path());
    ASSERT_TRUE(run.Run()) << path;
    ASSERT_EQ(run.Info().State(), ypsFinished) << path << run.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(run.Client->SavedFileName().isEmpty()) << path;
    EXPECT_EQ(FileSha256(run.Client->SavedFileName()), Sha256(bytes)) << path;
  }
  ClientRun missing;
  missing.Info().SetUrl(QStringLiteral("ftp://") + server + QStringLiteral("/pub/none.bin"));
  missing.Info().SetOutputPath(out.path());
  ASSERT_TRUE(missing.Run());
  EXPECT_EQ(missing.Info().State(), ypsFailed);
}

} // namespace
