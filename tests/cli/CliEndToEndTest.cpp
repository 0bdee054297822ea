// kestrup-cli as a user runs it: the real program against nginx on 127.0.0.1.
#include "Lib/Download/ySegmentMap.h"
#include "cli/CliReport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

namespace {
struct CliResult {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// File name -> sha256 of every file below AFolder.
QMap<QString, QByteArray> FolderHashes(const QString &AFolder) {
  QMap<QString, QByteArray> hashes;
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString fileName = it.next();
    hashes.insert(QDir(AFolder).relativeFilePath(fileName), FileSha256(fileName));
  }
  return hashes;
}

class CliEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    // The site: three wanted images (one linked twice), distractors, a 404, a slow large file.
    AddFile(QStringLiteral("gallery/img/a.jpg"), FixtureBytes(60 * 1024, 1));
    AddFile(QStringLiteral("gallery/img/b.png"), FixtureBytes(150 * 1024, 2));
    AddFile(QStringLiteral("gallery/c.jpeg"), FixtureBytes(5 * 1024, 3));
    AddFile(QStringLiteral("big/large.jpg"), FixtureBytes(4 * 1024 * 1024, 4));
    WriteSite(QStringLiteral("gallery/index.html"),
              "<html><body><a href=\"img/a.jpg\" title=\"First\"><img src=\"img/a.jpg\"></a>\n"
              "<IMG SRC='/gallery/img/b.png'><img src=c.jpeg>\n"
              "<a href=\"page2.html\">next</a><img src=\"anim.gif\"><a href=\"mailto:x@y\">m</a></body></html>");
    WriteSite(QStringLiteral("gallery/page2.html"), "<img src=\"deep.jpg\">");
    WriteSite(QStringLiteral("mixed.html"), "<img src=\"gallery/img/a.jpg\"><img src=\"missing/gone.jpg\">");
    WriteSite(QStringLiteral("slow.html"), "<img src=\"/slow/big/large.jpg\">");
    // The same picture with and without a fragment; links holding control characters.
    AddFile(QStringLiteral("noext/photo"), FixtureBytes(7 * 1024, 6));
    WriteSite(QStringLiteral("fragments.html"), "<img src=\"gallery/img/a.jpg\"><a href=\"gallery/img/a.jpg#big\">a</a>"
                                                "<img src=\"noext/photo\"><a href=\"noext/photo#zoom\">p</a>");
    WriteSite(QStringLiteral("hostile.html"),
              "<a href=\"gallery/c.jpeg\">c</a>\n"
              "<img src=\"gallery/img/b&#10;.png\"><img src=\"gallery/x&#27;[1m.jpg\">");
    FClosedPort = ServerProcess::FreePort();
    FNginx.AddLocations(QStringLiteral("location = /go/missing { return 302 /nothing/here.html; }\n"
                                       "location = /go/refused { return 302 http://127.0.0.1:%1/; }\n"
                                       "location = /go/file { return 302 /files/archive.zip; }\n"
                                       "location /noext/ { default_type image/jpeg; }\n"
                                       "location /paced/ { alias %2/; limit_rate 512k; }\n")
                            .arg(FClosedPort)
                            .arg(FSite.path()));
    WriteSite(QStringLiteral("files/archive.zip"), FixtureBytes(1000, 5));
    FNginx.SetRoot(FSite.path());
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
    FOut = FHome.Path() + QStringLiteral("out");
  }

  void AddFile(const QString &APath, const QByteArray &AData) {
    WriteSite(APath, AData);
    FWanted.insert(APath, Sha256(AData));
  }
  void WriteSite(const QString &APath, const QByteArray &AData) {
    ASSERT_FALSE(WriteTestFile(FSite.path(), APath, AData).isEmpty());
  }

  void StartCli(QProcess &AProcess, const QStringList &AArguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRUP_HOME"), FHome.Path());
    for (auto it = FEnvironment.cbegin(); it != FEnvironment.cend(); ++it)
      env.insert(it.key(), it.value());
    AProcess.setProcessEnvironment(env);
    AProcess.start(QStringLiteral(KESTRUP_BIN_DIR "/kestrup-cli"), AArguments);
    ASSERT_TRUE(AProcess.waitForStarted());
  }

  CliResult RunCli(const QStringList &AArguments, const QByteArray &AInput = QByteArray()) {
    QProcess process;
    StartCli(process, AArguments);
    process.write(AInput);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
  }

  QString Url(const char *APath) const { return FNginx.Url(QString::fromLatin1(APath)); }

  // Every file and folder below the program folder, relative to it.
  QStringList HomeEntries() const {
    QStringList entries;
    QDirIterator it(FHome.Path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      entries << it.next().mid(FHome.Path().size());
    entries.sort();
    return entries;
  }

  QTemporaryDir FSite;
  int FClosedPort = 0;
  TestHome FHome;
  NginxServer FNginx;
  QString FOut;
  QMap<QString, QByteArray> FWanted;
  // Set for the program on top of this process's environment.
  QMap<QString, QString> FEnvironment;
};
} // namespace

TEST_F(CliEndToEnd, GrabsTheGalleryCompletely) {
  const CliResult result = RunCli({QStringLiteral("-o"), FOut, Url("/gallery/index.html")});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  QList<QByteArray> expected = {FWanted.value(QStringLiteral("gallery/img/a.jpg")),
                                FWanted.value(QStringLiteral("gallery/img/b.png")),
                                FWanted.value(QStringLiteral("gallery/c.jpeg"))};
  QList<QByteArray> got = FolderHashes(FOut).values();
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(result.Err.contains(QStringLiteral("Finished 3, failed 0"))) << result.Err.toStdString();
}

TEST_F(CliEndToEnd, ListOnlyPrintsUrlRefererAndTag) {
  const CliResult result = RunCli({QStringLiteral("--list-only"), Url("/gallery/index.html")});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  QStringList lines = result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  lines.sort();
  const QString page = Url("/gallery/index.html");
  ASSERT_EQ(lines.size(), 3) << result.Out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(Url("/gallery/c.jpeg") + QLatin1Char('\t') + page + QLatin1Char('\t')));
  EXPECT_TRUE(lines[1].startsWith(Url("/gallery/img/a.jpg") + QLatin1Char('\t') + page + QLatin1Char('\t')));
  EXPECT_TRUE(lines[2].startsWith(Url("/gallery/img/b.png") + QLatin1Char('\t') + page + QLatin1Char('\t')));
  EXPECT_FALSE(QDir(FOut).exists());
}

TEST_F(CliEndToEnd, DownloadsTheUrlsOfAnInputFile) {
  const QString list =
      FHome.WriteFile(QStringLiteral("list.txt"), (Url("/gallery/img/b.png") + QStringLiteral("\n\n# comment\n") +
                                                   Url("/gallery/c.jpeg") + QStringLiteral("\n"))
                                                      .toUtf8());
  const CliResult result = RunCli({QStringLiteral("--input"), list, QStringLiteral("-o"), FOut});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const QMap<QString, QByteArray> got = FolderHashes(FOut);
  EXPECT_EQ(got.value(QStringLiteral("b.png")), FWanted.value(QStringLiteral("gallery/img/b.png")));
  EXPECT_EQ(got.value(QStringLiteral("c.jpeg")), FWanted.value(QStringLiteral("gallery/c.jpeg")));
  EXPECT_EQ(got.size(), 2);

  // "-" reads the list from standard input, a pipe with no size to ask for.
  const QString piped = FHome.Path() + QStringLiteral("piped");
  const CliResult fromPipe = RunCli({QStringLiteral("--input"), QStringLiteral("-"), QStringLiteral("-o"), piped},
                                    Url("/gallery/img/a.jpg").toUtf8());
  EXPECT_EQ(fromPipe.ExitCode, 0) << fromPipe.Err.toStdString();
  EXPECT_EQ(FolderHashes(piped).value(QStringLiteral("a.jpg")), FWanted.value(QStringLiteral("gallery/img/a.jpg")));
}

TEST_F(CliEndToEnd, UnreachableStartPageIsExitTwo) {
  const int closedPort = ServerProcess::FreePort();
  const CliResult result = RunCli({QStringLiteral("--timeout"), QStringLiteral("2000"), QStringLiteral("-o"), FOut,
                                   QStringLiteral("http://127.0.0.1:%1/index.html").arg(closedPort)});
  EXPECT_EQ(result.ExitCode, 2) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("could not be read"))) << result.Err.toStdString();
}

TEST_F(CliEndToEnd, FailedFilesAreNamedAndExitOne) {
  const CliResult result =
      RunCli({QStringLiteral("--retries"), QStringLiteral("1"), QStringLiteral("-o"), FOut, Url("/mixed.html")});
  EXPECT_EQ(result.ExitCode, 1) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("Finished 1, failed 1"))) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("failed: ") + Url("/missing/gone.jpg"))) << result.Err.toStdString();
  // The attempt's line gives that attempt's reason (a 404 is final: one attempt, then the summary).
  const QString attempt = QStringLiteral("failed: ") + Url("/missing/gone.jpg") + QStringLiteral(": ");
  EXPECT_EQ(result.Err.count(attempt), 2) << result.Err.toStdString();
  for (const QString &line : result.Err.split(QLatin1Char('\n')))
    EXPECT_TRUE(!line.contains(attempt) || line.contains(QStringLiteral("404"))) << line.toStdString();
  EXPECT_EQ(FolderHashes(FOut).size(), 1);
}

// A failed file is told once, when its last attempt failed, with the retries it was given; a
// host name that does not resolve fails at once (a label longer than 63 bytes is refused before
// any name server is asked). The summary names both again.
TEST_F(CliEndToEnd, AFailureIsToldOnceAndAnUnknownHostIsNotRetried) {
  const QString refused = QStringLiteral("http://127.0.0.1:%1/refused.jpg").arg(FClosedPort);
  const QString unknown = QStringLiteral("http://%1.invalid/unknown.jpg").arg(QString(70, QLatin1Char('x')));
  const CliResult result = RunCli({QStringLiteral("--retries"), QStringLiteral("2"), QStringLiteral("--input"),
                                   QStringLiteral("-"), QStringLiteral("-o"), FOut},
                                  (refused + QLatin1Char('\n') + unknown + QLatin1Char('\n')).toUtf8());
  EXPECT_EQ(result.ExitCode, 1) << result.Err.toStdString();
  const QStringList lines = result.Err.split(QLatin1Char('\n'));
  const auto failures = [&](const QString &AUrl) {
    return lines.filter(
        QRegularExpression(QStringLiteral("^ *failed: ") + QRegularExpression::escape(AUrl) + QStringLiteral(": ")));
  };
  const QStringList refusedLines = failures(refused);
  ASSERT_EQ(refusedLines.size(), 2) << result.Err.toStdString();
  for (const QString &line : refusedLines)
    EXPECT_TRUE(line.endsWith(QStringLiteral("(after 2 retries)"))) << line.toStdString();
  const QStringList unknownLines = failures(unknown);
  ASSERT_EQ(unknownLines.size(), 2) << result.Err.toStdString();
  for (const QString &line : unknownLines)
    EXPECT_FALSE(line.contains(QStringLiteral("retr"))) << line.toStdString();
  // On a pipe a progress line marks each file's end, not each attempt's.
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Downloading \\d+/2 files"))).size(), 2)
      << result.Err.toStdString();
}

// Ctrl+C stops the run; what arrived stays only as the hidden part file and its map, for the next
// run to resume.
TEST_F(CliEndToEnd, InterruptLeavesNoPartialFile) {
  QProcess process;
  StartCli(process, {QStringLiteral("-o"), FOut, Url("/slow.html")});
  QByteArray err;
  ASSERT_TRUE(WaitUntil(
      [&] {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        return err.contains("Downloading 1 files");
      },
      20000))
      << err.toStdString();
  PumpEvents(500); // well inside the transfer: 4 MiB at 256 KiB/s takes 16 s
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(20000));
  err += process.readAllStandardError();
  EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains("Interrupted.")) << err.toStdString();
  const QStringList left = FolderHashes(FOut).keys();
  ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(left[0].startsWith(QStringLiteral(".download.")) && left[0].endsWith(QStringLiteral(".map")));
  EXPECT_TRUE(left[1].startsWith(QStringLiteral(".download.")) && left[1].endsWith(QStringLiteral(".part")));
}

namespace {
// The kept map in AFolder, read back; empty when there is none (or it does not read).
TyaSegmentMap KeptMap(const QString &AFolder) {
  TyaSegmentMap map;
  const QStringList names = QDir(AFolder).entryList({QStringLiteral(".download.*.map")}, QDir::Files | QDir::Hidden);
  if (names.isEmpty())
    return map;
  QFile file(QDir(AFolder).filePath(names.first()));
  if (file.open(QIODevice::ReadOnly))
    TyaSegmentMap::Parse(file.readAll(), map);
  return map;
}

QString RangesText(const TyaSegmentMap &AMap) {
  QStringList ranges;
  for (const TyaSegmentRange &range : AMap.Ranges())
    ranges << QStringLiteral("%1-%2").arg(range.StartPos).arg(range.EndPos);
  return ranges.join(QLatin1Char(','));
}
} // namespace

// kestrup-cli killed with SIGKILL half way, then the same command again: the file comes out
// byte for byte, and the second run asks only for the ranges the first one's map misses, each
// with the file's validator; a file changed on the server between the runs, or --no-resume,
// starts over.
TEST_F(CliEndToEnd, AKilledRunIsResumedByTheSameCommand) {
  // Paced so that a run is still going when its map names a quarter of the file.
  const struct {
    const char *Name;
    const char *Connections;
    const char *Path;
    bool ChangeFile;
    bool NoResume;
  } cases[] = {
      {"four connections", "4", "/slow/big/large.jpg", false, false},
      {"one connection", "1", "/paced/big/large.jpg", false, false},
      {"the file changed on the server", "4", "/slow/big/large.jpg", true, false},
      {"--no-resume", "4", "/slow/big/large.jpg", false, true},
  };
  int run = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString url = Url(c.Path);
    const QByteArray path = "GET " + QByteArray(c.Path);
    const QByteArray first = FixtureBytes(4 * 1024 * 1024, 4);
    WriteSite(QStringLiteral("big/large.jpg"), first);
    const QString out = FOut + QString::number(run++);
    QStringList arguments = {QStringLiteral("--connections"),
                             QString::fromLatin1(c.Connections),
                             QStringLiteral("--input"),
                             QStringLiteral("-"),
                             QStringLiteral("-o"),
                             out};
    const int before = int(FNginx.LoggedRanges(path).size());
    QProcess killed;
    StartCli(killed, arguments);
    killed.write(url.toUtf8());
    killed.closeWriteChannel();
    // Half way by the map: the data it names is on disk.
    ASSERT_TRUE(WaitUntil([&] { return KeptMap(out).DoneBytes() >= 1024 * 1024; }, 30000));
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(10000));
    const TyaSegmentMap kept = KeptMap(out);
    ASSERT_FALSE(kept.Complete());
    // nginx logs a request when its connection is gone: every one of the killed run's.
    const int connections = QString::fromLatin1(c.Connections).toInt();
    ASSERT_TRUE(WaitUntil([&] { return FNginx.LoggedRanges(path).size() >= before + connections; }));
    const int firstGets = before + connections;

    QByteArray expected = first;
    if (c.ChangeFile) {
      expected = FixtureBytes(first.size(), 5);
      WriteSite(QStringLiteral("big/large.jpg"), expected);
      const QByteArray name = QFile::encodeName(FSite.filePath(QStringLiteral("big/large.jpg")));
      struct timespec later[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), later, 0), 0);
    }
    if (c.NoResume)
      arguments << QStringLiteral("--no-resume");
    const CliResult result = RunCli(arguments, url.toUtf8());
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    EXPECT_EQ(FolderHashes(out), (QMap<QString, QByteArray>{{QStringLiteral("large.jpg"), Sha256(expected)}}));

    const bool resumed = !c.ChangeFile && !c.NoResume;
    const QString said = QStringLiteral("resumed at %1 of 4 MiB: ").arg(FormatBinarySize(kept.DoneBytes()));
    EXPECT_EQ(result.Err.contains(said), resumed) << result.Err.toStdString();
    TyaSegmentMap fetched;
    fetched.FileSize = first.size();
    bool whole = false;
    const QList<NginxRangeRequest> gets = FNginx.LoggedRanges(path).mid(firstGets);
    for (const NginxRangeRequest &get : gets) {
      whole = whole || get.Start < 0;
      if (get.Start >= 0)
        fetched.AddRange(get.Start, get.End);
      if (resumed) {
        EXPECT_EQ(get.IfRange, kept.ETag.toLatin1());
      }
    }
    if (resumed) {
      // Exactly what the map misses: nothing that was kept came twice.
      EXPECT_FALSE(whole);
      TyaSegmentMap missing = fetched;
      missing.ClearRanges();
      for (const TyaSegmentRange &range : kept.Missing())
        missing.AddRange(range.StartPos, range.EndPos);
      EXPECT_EQ(RangesText(fetched), RangesText(missing));
    } else {
      EXPECT_TRUE(whole || fetched.Complete());
    }
  }
}

// A second run of the same page skips the files the first one saved (no numbered copies, no
// request for them); a file removed meanwhile is fetched again, and --no-skip fetches them all.
TEST_F(CliEndToEnd, ASecondRunSkipsWhatIsAlreadyThere) {
  const QStringList arguments = {QStringLiteral("-o"), FOut, Url("/gallery/index.html")};
  ASSERT_EQ(RunCli(arguments).ExitCode, 0);
  const QMap<QString, QByteArray> saved = FolderHashes(FOut);
  ASSERT_EQ(saved.size(), 3);
  const int imageGets = FNginx.LoggedRequests("GET /gallery/img/").Requests;

  const CliResult again = RunCli(arguments);
  EXPECT_EQ(again.ExitCode, 0) << again.Err.toStdString();
  EXPECT_TRUE(again.Err.contains(QStringLiteral("Finished 3 (3 already downloaded), failed 0")))
      << again.Err.toStdString();
  EXPECT_TRUE(again.Err.contains(QStringLiteral("already downloaded: ") + Url("/gallery/img/a.jpg")));
  EXPECT_EQ(FolderHashes(FOut), saved);
  EXPECT_EQ(FNginx.LoggedRequests("GET /gallery/img/").Requests, imageGets);

  ASSERT_TRUE(QFile::remove(QDir(FOut).filePath(QStringLiteral("b.png"))));
  const CliResult refill = RunCli(arguments);
  EXPECT_TRUE(refill.Err.contains(QStringLiteral("Finished 3 (2 already downloaded)"))) << refill.Err.toStdString();
  EXPECT_EQ(FolderHashes(FOut), saved);

  const CliResult all = RunCli(arguments + QStringList{QStringLiteral("--no-skip")});
  EXPECT_TRUE(all.Err.contains(QStringLiteral("Finished 3, failed 0"))) << all.Err.toStdString();
  EXPECT_EQ(FolderHashes(FOut).size(), 6);
}

// The time left counts what the running files still need: when a small file has been saved while
// a large one runs, the line printed at that end does not read "0:00 left".
TEST_F(CliEndToEnd, TimeLeftCountsWhatTheRunningFilesStillNeed) {
  const QString list =
      FHome.WriteFile(QStringLiteral("list.txt"),
                      (Url("/slow/gallery/img/b.png") + QLatin1Char('\n') + Url("/slow/big/large.jpg")).toUtf8());
  QProcess process;
  StartCli(process, {QStringLiteral("--input"), list, QStringLiteral("--files"), QStringLiteral("2"),
                     QStringLiteral("--connections"), QStringLiteral("1"), QStringLiteral("-o"), FOut});
  QByteArray err;
  const QRegularExpression line(QStringLiteral("Downloading 1/2 files, .*, ([0-9]+):([0-9]{2}) left"));
  QRegularExpressionMatch match;
  // On a pipe the progress line is printed as each file ends.
  ASSERT_TRUE(WaitUntil(
      [&] {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        match = line.match(QString::fromUtf8(err));
        return match.hasMatch();
      },
      30000))
      << err.toStdString();
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(20000));
  // Most of the 4 MiB are still to come when the small file (150 KiB) ends: time is left, at
  // whatever speed the start of the run showed.
  EXPECT_GE(match.captured(1).toInt() * 60 + match.captured(2).toInt(), 1) << err.toStdString();
}

namespace {

// A server that answers every byte range with another range of the same length. Split attempts
// go on over one connection while some of their segments still run; the program must end cleanly
// all the same (no crash at exit, no part file), and the files come whole, with retries or without.
TEST_F(CliEndToEnd, ServerThatMisservesRangesEndsCleanly) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  const qint64 sizes[] = {50000, 300000, 3000000};
  QByteArray urls;
  for (const qint64 size : sizes)
    urls += server.Url(QStringLiteral("wrong-range"), size).toUtf8() + '\n';
  for (int run = 0; run < 4; ++run) {
    const bool retried = run % 2 == 1;
    const QString out = FOut + QString::number(run);
    const CliResult result =
        RunCli({QStringLiteral("--connections"), QStringLiteral("10"), QStringLiteral("--retries"),
                retried ? QStringLiteral("2") : QStringLiteral("0"), QStringLiteral("--timeout"),
                QStringLiteral("30000"), QStringLiteral("--input"), QStringLiteral("-"), QStringLiteral("-o"), out},
               urls);
    ASSERT_EQ(result.ExitCode, 0) << run << result.Err.toStdString();
    const QMap<QString, QByteArray> files = FolderHashes(out);
    ASSERT_EQ(files.size(), 3) << QStringList(files.keys()).join(QLatin1Char(' ')).toStdString();
    for (const qint64 size : sizes)
      EXPECT_EQ(files.value(QStringLiteral("%1.tmp").arg(size)), Sha256(ScriptedServer::Pattern(size))) << size;
  }
}

// Eight files of one host over four connections each, with at most three connections to that
// host: the server never holds more than three at once, and every file arrives whole. Large files
// take the free connections; small ones, which go over one, leave the rest to the next files.
TEST_F(CliEndToEnd, MaxPerHostCapsTheConnectionsToOneHost) {
  const qint64 sizes[] = {200000, 50000};
  for (const qint64 size : sizes) {
    ScriptedServer server;
    ASSERT_TRUE(server.Start()) << server.Log().toStdString();
    QByteArray urls;
    for (int i = 0; i < 8; ++i)
      urls += server.Url(QStringLiteral("slow"), size).toUtf8() + "/f" + QByteArray::number(i) + ".bin\n";
    const QString out = FOut + QString::number(size);
    const CliResult result = RunCli({QStringLiteral("--files"), QStringLiteral("8"), QStringLiteral("--connections"),
                                     QStringLiteral("4"), QStringLiteral("--max-per-host"), QStringLiteral("3"),
                                     QStringLiteral("--input"), QStringLiteral("-"), QStringLiteral("-o"), out},
                                    urls);
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    const QMap<QString, QByteArray> files = FolderHashes(out);
    EXPECT_EQ(files.size(), 8) << QStringList(files.keys()).join(QLatin1Char(' ')).toStdString();
    for (auto file = files.cbegin(); file != files.cend(); ++file)
      EXPECT_EQ(file.value(), Sha256(ScriptedServer::Pattern(size))) << file.key().toStdString();
    const ScriptedStats stats = server.Stats();
    EXPECT_LE(stats.MaxOpen, 3) << size;
    EXPECT_GE(stats.MaxOpen, 2) << size;
  }
}

} // namespace

TEST_F(CliEndToEnd, StartPagesThatLeadNowhereAreExitTwo) {
  for (const char *path : {"/go/missing", "/go/refused", "/go/file"}) {
    SCOPED_TRACE(path);
    const CliResult result =
        RunCli({QStringLiteral("--timeout"), QStringLiteral("3000"), QStringLiteral("-o"), FOut, Url(path)});
    EXPECT_EQ(result.ExitCode, 2) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("could not be read"))) << result.Err.toStdString();
    EXPECT_FALSE(QDir(FOut).exists());
  }
}

TEST_F(CliEndToEnd, UnusableStartArgumentsAreUsageErrorsThatCreateNothing) {
  const QStringList before = HomeEntries();
  for (const char *argument : {"not a url", "127.0.0.1:8080/page", "javascript:alert(1)", "mailto:a@b.test", "-"}) {
    SCOPED_TRACE(argument);
    const CliResult result = RunCli({QString::fromUtf8(argument)});
    EXPECT_EQ(result.ExitCode, 2) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("not a usable start URL"))) << result.Err.toStdString();
    EXPECT_EQ(HomeEntries(), before);
  }
}

TEST_F(CliEndToEnd, AFileLinkedWithAndWithoutFragmentIsFetchedOnce) {
  const CliResult result = RunCli({QStringLiteral("-o"), FOut, Url("/fragments.html")});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("Finished 2, failed 0"))) << result.Err.toStdString();
  QList<QByteArray> expected = {FWanted.value(QStringLiteral("gallery/img/a.jpg")),
                                FWanted.value(QStringLiteral("noext/photo"))};
  QList<QByteArray> got = FolderHashes(FOut).values();
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST_F(CliEndToEnd, PageTextReachesTheTerminalEscaped) {
  const CliResult result = RunCli({QStringLiteral("--list-only"), Url("/hostile.html")});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  for (const QString &text : {result.Out, result.Err})
    for (const QChar c : text)
      EXPECT_TRUE(c == QLatin1Char('\n') || c == QLatin1Char('\t') || c.unicode() >= 0x20) << int(c.unicode());
  // One record a found file: no link splits its line; the fields are URL, referer and tag.
  QStringList lines = result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  lines.sort();
  ASSERT_EQ(lines.size(), 3) << result.Out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(Url("/gallery/c.jpeg") + QLatin1Char('\t'))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(Url("/gallery/img/b.png") + QLatin1Char('\t'))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(Url("/gallery/x%1B[1m.jpg") + QLatin1Char('\t'))) << lines[2].toStdString();
}

TEST_F(CliEndToEnd, ServerStatusTextReachesTheTerminalEscaped) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  const CliResult result = RunCli({QStringLiteral("-o"), FOut, server.Url(QStringLiteral("hostile-status"), 10)});
  EXPECT_EQ(result.ExitCode, 2) << result.Err.toStdString();
  EXPECT_FALSE(result.Err.contains(QChar(0x1b))) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("Gone\\x1b]0;TITLE\\x07\\x1b[2J"))) << result.Err.toStdString();
}

TEST_F(CliEndToEnd, CredentialsOfTheStartUrlStayOffDiskAndScreen) {
  QString url = Url("/gallery/index.html");
  url.replace(QStringLiteral("://"), QStringLiteral("://user:secret@"));
  const CliResult result = RunCli({url});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  const QStringList entries = HomeEntries();
  EXPECT_TRUE(entries.contains(QStringLiteral("Downloads/127.0.0.1:%1/a.jpg").arg(FNginx.Port())))
      << entries.join(u' ').toStdString();
  EXPECT_FALSE(entries.join(u' ').contains(QStringLiteral("secret"))) << entries.join(u' ').toStdString();
  EXPECT_FALSE(result.Err.contains(QStringLiteral("secret"))) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("user:***@"))) << result.Err.toStdString();
}

TEST_F(CliEndToEnd, InputUrlsWithASchemeStayAsTheyAre) {
  const QString list = FHome.WriteFile(QStringLiteral("list.txt"), "mms://127.0.0.1:9/x.wmv\n");
  const CliResult result = RunCli(
      {QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("--input"), list, QStringLiteral("-o"), FOut});
  EXPECT_EQ(result.ExitCode, 1) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("failed: mms://127.0.0.1:9/x.wmv: "))) << result.Err.toStdString();
  EXPECT_FALSE(result.Err.contains(QStringLiteral("http://mms"))) << result.Err.toStdString();
}

TEST_F(CliEndToEnd, FilesOfUnknownSizeCountWhatWasSaved) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  const QString list =
      FHome.WriteFile(QStringLiteral("list.txt"), server.Url(QStringLiteral("no-length"), 300000).toUtf8());
  const CliResult result = RunCli({QStringLiteral("--input"), list, QStringLiteral("-o"), FOut});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.contains(QStringLiteral("Finished 1, failed 0, skipped 0; 292.97K")))
      << result.Err.toStdString();
}

// Every worker thread ends before the program does; under the address sanitizer a page thread
// still in its clean-up at exit shows up here as a crash.
TEST_F(CliEndToEnd, ProgramEndsCleanlyAfterReadingPages) {
  for (int i = 0; i < 15; ++i) {
    const CliResult listed = RunCli({QStringLiteral("--list-only"), Url("/gallery/index.html")});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err.toStdString();
    const CliResult hurried = RunCli({QStringLiteral("--timeout"), QStringLiteral("3"), QStringLiteral("-o"),
                                      FHome.Path() + QStringLiteral("hurried"), Url("/gallery/index.html")});
    ASSERT_GE(hurried.ExitCode, 0) << hurried.Err.toStdString();
    ASSERT_LE(hurried.ExitCode, 2) << hurried.Err.toStdString();
  }
}

// A saved news page that hides its images the modern ways: the listing names the large image of
// each (never a smaller srcset size, an inline placeholder or a URL template); the option and
// the setting each give the plain list.
TEST_F(CliEndToEnd, ListOnlyFindsTheLargeImagesOfAModernPage) {
  QFile page(QStringLiteral(KESTRUP_TEST_DATA "/pages/harbour-lights.html"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  WriteSite(QStringLiteral("2026/12/harbour-lights.html"),
            page.readAll().replace("@PORT@", QByteArray::number(FNginx.Port())));
  const auto listed = [&](const QStringList &AOptions) {
    const CliResult result =
        RunCli(AOptions + QStringList{QStringLiteral("--list-only"), Url("/2026/12/harbour-lights.html")});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    QStringList urls;
    for (const QString &line : result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      urls << line.section(QLatin1Char('\t'), 0, 0).mid(Url("").size());
    urls.sort();
    return urls;
  };
  QStringList plain = {QStringLiteral("/media/boats-1x.jpg"),
                       QStringLiteral("/media/choir-small.jpg"),
                       QStringLiteral("/media/market-thumb.jpg"),
                       QStringLiteral("/media/market.jpg"),
                       QStringLiteral("/media/related-1.jpg"),
                       QStringLiteral("/wp-content/themes/gazette/img/grey.png"),
                       QStringLiteral("/wp-content/uploads/2026/01/logo.png"),
                       QStringLiteral("/wp-content/uploads/2026/12/harbour-hero-1024x576.jpg")};
  QStringList extended = plain + QStringList{QStringLiteral("/media/boats-2x.jpg"),
                                             QStringLiteral("/media/choir-large.jpg"),
                                             QStringLiteral("/media/crowd-2560.jpg"),
                                             QStringLiteral("/media/crowd-640.jpg"),
                                             QStringLiteral("/media/fireworks.jpg"),
                                             QStringLiteral("/media/market-full.jpg"),
                                             QStringLiteral("/media/parade-poster.jpg"),
                                             QStringLiteral("/media/pier-night.jpg"),
                                             QStringLiteral("/media/related-1@2x.jpg"),
                                             QStringLiteral("/wp-content/themes/gazette/img/header-texture.png"),
                                             QStringLiteral("/wp-content/uploads/2026/12/harbour-hero.jpg"),
                                             QStringLiteral("/wp-content/uploads/2026/12/harbour-share-1200x630.jpg"),
                                             QStringLiteral("/wp-content/uploads/2026/12/lanterns-1600x1066.jpg"),
                                             QStringLiteral("/wp-content/uploads/2026/12/lanterns-800x533.jpg")};
  plain.sort();
  extended.sort();
  EXPECT_EQ(listed({}), extended);
  EXPECT_EQ(listed({QStringLiteral("--no-extended-links")}), plain);
  FHome.WriteFile(QStringLiteral("Settings.ini"), "[Default]\nExtendedLinks=0\n");
  EXPECT_EQ(listed({}), plain);
}

// A gallery whose pictures a script adds: --render and RenderPages decide whether they are found;
// without chromium the page is read as sent, with one message.
TEST_F(CliEndToEnd, RenderingFindsThePicturesAScriptAdds) {
  const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
  if (browser.isEmpty())
    GTEST_SKIP() << "chromium is not installed: rendering is not tested";
  WriteSite(QStringLiteral("scripted/list.json"), "[\"/gallery/img/a.jpg\", \"/gallery/img/b.png\"]");
  WriteSite(QStringLiteral("scripted/index.html"),
            "<html><body><div id=\"g\"></div><script>\n"
            "fetch('list.json').then(r => r.json()).then(l => { for (const n of l) {\n"
            "  const i = document.createElement('img'); i.src = n; document.getElementById('g').appendChild(i); } });\n"
            "</script></body></html>");
  FEnvironment.insert(QStringLiteral("KESTRUP_RENDER_NO_SANDBOX"), QStringLiteral("1"));
  const QString pictures = Url("/gallery/img/a.jpg") + QLatin1Char('\n') + Url("/gallery/img/b.png");
  const auto listed = [&](const QStringList &AOptions, CliResult *AResult = nullptr) {
    const CliResult result = RunCli(AOptions + QStringList{QStringLiteral("--list-only"), Url("/scripted/index.html")});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    if (AResult)
      *AResult = result;
    QStringList urls;
    for (const QString &line : result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      urls << line.section(QLatin1Char('\t'), 0, 0);
    urls.sort();
    return urls.join(QLatin1Char('\n'));
  };
  // Settings.ini's default renders a page whose own links name no wanted file.
  EXPECT_EQ(listed({}), pictures);
  EXPECT_EQ(listed({QStringLiteral("--render"), QStringLiteral("never")}), QString());
  FHome.WriteFile(QStringLiteral("Settings.ini"), "[Default]\nRenderPages=0\n");
  EXPECT_EQ(listed({}), QString());
  EXPECT_EQ(listed({QStringLiteral("--render"), QStringLiteral("always")}), pictures);

  QTemporaryDir emptyPath;
  FEnvironment.insert(QStringLiteral("PATH"), emptyPath.path());
  CliResult result;
  EXPECT_EQ(listed({QStringLiteral("--render"), QStringLiteral("auto")}, &result), QString());
  EXPECT_EQ(result.Err.count(QStringLiteral("Rendering needs chromium; the page was read as sent")), 1)
      << result.Err.toStdString();
}

namespace {
// The picture gallery of tests/data/gallery on its own server: pictures of known pixel sizes,
// thumbnails inside links to their pictures, an undecodable picture and a document.
class CliGallery : public CliEndToEnd {
protected:
  void SetUp() override {
    QDirIterator it(QStringLiteral(KESTRUP_TEST_DATA "/gallery"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      WriteSite(QStringLiteral("g/") + file.fileName().mid(int(strlen(KESTRUP_TEST_DATA "/gallery/"))), file.readAll());
    }
    CliEndToEnd::SetUp();
  }
  // The saved files below FOut, relative and sorted.
  QStringList Saved() const {
    QStringList names = FolderHashes(FOut).keys();
    names.sort();
    return names;
  }
};
} // namespace

// --list-only adds each file's size and pixel size after the three columns it always printed.
TEST_F(CliGallery, ListOnlyAddsSizeAndPixelSize) {
  const CliResult result = RunCli({QStringLiteral("--list-only"), Url("/g/index.html")});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  QStringList columns;
  for (const QString &line : result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 5) << line.toStdString();
    EXPECT_EQ(fields[1], Url("/g/index.html"));
    columns << fields[0].mid(Url("/g/").size()) + QLatin1Char(' ') + fields[3] + QLatin1Char(' ') + fields[4];
  }
  columns.sort();
  EXPECT_EQ(columns, QStringList({QStringLiteral("big/boats.png 85306 800x600"),
                                  QStringLiteral("big/harbour.jpg 13062 1600x1200"), QStringLiteral("broken.jpg 3000 "),
                                  QStringLiteral("thumbs/boats.png 1730 80x60"),
                                  QStringLiteral("thumbs/harbour.jpg 748 160x120")}));
  EXPECT_FALSE(QDir(FOut).exists());
}

// The filters end to end: exactly the chosen files are saved, whole.
TEST_F(CliGallery, FiltersSaveExactlyTheChosenFiles) {
  const struct {
    std::vector<const char *> Options;
    std::vector<const char *> Saved;
  } cases[] = {
      {{"--min-width", "500"}, {"boats.png", "harbour.jpg"}},
      {{"--min-height", "100", "--max-size", "20k"}, {"harbour(1).jpg", "harbour.jpg"}},
      {{"--max-size", "10K"}, {"boats.png", "broken.jpg", "harbour.jpg"}},
      {{"--min-size", "20K"}, {"boats.png"}},
      {{"--skip-thumbnails"}, {"boats.png", "broken.jpg", "harbour.jpg"}},
      // A thumbnail stays when its picture is not taken.
      {{"--skip-thumbnails", "--max-size", "50K"}, {"boats.png", "broken.jpg", "harbour.jpg"}},
      {{"--types", "webp;gif;pdf", "--min-height", "40"}, {"lanterns.webp"}},
  };
  int run = 0;
  for (const auto &c : cases) {
    QStringList options, expected;
    for (const char *option : c.Options)
      options << QLatin1String(option);
    for (const char *name : c.Saved)
      expected << QLatin1String(name);
    SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
    FOut = FHome.Path() + QStringLiteral("out%1").arg(++run);
    const CliResult result = RunCli(options + QStringList{QStringLiteral("-o"), FOut, Url("/g/index.html")});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    EXPECT_EQ(Saved(), expected);
  }
  // Each saved file is the one chosen: the thumbnail under --max-size, the picture under --min-width.
  EXPECT_EQ(FolderHashes(FHome.Path() + QStringLiteral("out3")).value(QStringLiteral("harbour.jpg")),
            FileSha256(QStringLiteral(KESTRUP_TEST_DATA "/gallery/thumbs/harbour.jpg")));
  EXPECT_EQ(FolderHashes(FHome.Path() + QStringLiteral("out1")).value(QStringLiteral("boats.png")),
            FileSha256(QStringLiteral(KESTRUP_TEST_DATA "/gallery/big/boats.png")));
}

// A picture that its preview brought whole is saved from it: one request for it in all; a larger
// one costs its preview and its download.
TEST_F(CliGallery, PicturesThePreviewHeldWholeAreNotFetchedAgain) {
  const CliResult result =
      RunCli({QStringLiteral("--min-width"), QStringLiteral("500"), QStringLiteral("-o"), FOut, Url("/g/index.html")});
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_TRUE(WaitUntil([&] { return FNginx.LoggedRequests("\"GET /g/big/boats.png").Requests >= 2; }));
  EXPECT_EQ(FNginx.LoggedRequests("\"GET /g/big/harbour.jpg").Requests, 1);
  EXPECT_EQ(FNginx.LoggedRequests("\"GET /g/big/boats.png").Requests, 2);
}
