// Resuming a kept download: a first attempt stopped half way keeps its part file and map; the
// second attempt asks only for the missing ranges (with If-Range), unless the server's file
// changed, the map is not for this URL or cannot be read, or resuming is off, when it starts over.
// Either way the saved file is the server's file, byte for byte. Also FTP with REST.

#include "tests/Download/DownloadTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

namespace {

enum TyaChange { ycNone, ycServerFile, ycCorruptMap, ycOtherUrl, ycNoResume };

// The ranges the logged requests asked for.
QList<TyaSegmentRange> RangesOf(const QList<NginxRangeRequest> &ALogged) {
  QList<TyaSegmentRange> ranges;
  for (const NginxRangeRequest &logged : ALogged)
    if (logged.Start >= 0)
      ranges.append({logged.Start, logged.End});
  return ranges;
}

// The union of ARanges as a map of ASize bytes.
TyaSegmentMap Union(const QList<TyaSegmentRange> &ARanges, qint64 ASize) {
  TyaSegmentMap map;
  map.FileSize = ASize;
  for (const TyaSegmentRange &range : ARanges)
    map.AddRange(range.StartPos, range.EndPos);
  return map;
}

void TouchLater(const QString &AFileName) {
  struct timespec times[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
  ::utimensat(AT_FDCWD, QFile::encodeName(AFileName).constData(), times, 0);
}

class Resume : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FRoot.isValid());
    FData = FixtureBytes(1500000, 7);
    WriteTestFile(FRoot.path(), QStringLiteral("big.bin"), FData);
    FNginx.SetRoot(FRoot.path());
    // Fast enough for a short test, slow enough to stop half way (nginx sends the first 512 KiB
    // of each reply at once).
    FNginx.AddLocations(QStringLiteral("location /paced/ { alias %1/; limit_rate 512k; }").arg(FRoot.path()));
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
  }

  // One attempt into AOut; with AStopAt > 0 it is stopped once that many bytes have arrived.
  void Attempt(ClientRun &ARun, const QString &AOut, int AThreads, bool AResume, qint64 AStopAt) {
    ARun.Info().SetUrl(FNginx.Url(QStringLiteral("/paced/big.bin")));
    ARun.Info().SetOutputPath(AOut);
    ARun.Info().SetResume(AResume);
    ARun.Client->SetThreadCount(AThreads);
    ARun.Client->Start();
    if (AStopAt > 0) {
      ASSERT_TRUE(WaitUntil([&] { return ARun.Client->SampleProgress() && ARun.Client->DownloadedBytes() > AStopAt; }));
      ARun.Client->Stop();
    }
    ASSERT_TRUE(WaitUntil([&] { return ARun.Frees > 0; }, 30000));
  }
  // The GET requests logged so far, once nginx has logged at least AAtLeast of them.
  QList<NginxRangeRequest> Gets(int AAtLeast) {
    QList<NginxRangeRequest> gets;
    WaitUntil([&] { return (gets = FNginx.LoggedRanges("GET /paced/big.bin")).size() >= AAtLeast; });
    return gets;
  }

  QTemporaryDir FRoot;
  QByteArray FData;
  NginxServer FNginx;
};

} // namespace

TEST_F(Resume, OnlyTheMissingRangesOfTheSameFileAreFetchedAgain) {
  const struct {
    const char *Name;
    int FirstThreads;
    int SecondThreads;
    TyaChange Change;
  } cases[] = {
      {"more connections", 2, 3, ycNone},
      {"several ranges over one connection", 2, 1, ycNone},
      {"one connection both times", 1, 1, ycNone},
      {"the file changed, one connection", 1, 1, ycServerFile},
      {"the file changed, several connections", 2, 2, ycServerFile},
      {"a corrupt map", 2, 2, ycCorruptMap},
      {"a map of another URL under the same name", 1, 2, ycOtherUrl},
      {"resuming off", 2, 2, ycNoResume},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTestFile(FRoot.path(), QStringLiteral("big.bin"), FData);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ClientRun first;
    Attempt(first, out.path(), c.FirstThreads, true, 600000);
    const QMap<QString, TyaSegmentMap> maps = KeptMaps(out.path());
    ASSERT_EQ(maps.size(), 1);
    const QString mapName = maps.firstKey();
    const TyaSegmentMap kept = maps.first();
    ASSERT_TRUE(KeptBytesAreTheSource(out.path(), mapName, kept, FData));
    const int firstGets = int(Gets(c.FirstThreads).size());

    QByteArray expected = FData;
    if (c.Change == ycServerFile) {
      expected = FixtureBytes(FData.size(), 8);
      const QString file = WriteTestFile(FRoot.path(), QStringLiteral("big.bin"), expected);
      TouchLater(file); // a new entity tag
    } else if (c.Change == ycCorruptMap) {
      QFile map(QDir(out.path()).filePath(mapName));
      ASSERT_TRUE(map.open(QIODevice::ReadWrite));
      map.seek(map.size() / 2);
      map.write("7");
    } else if (c.Change == ycOtherUrl) {
      TyaSegmentMap other = kept;
      other.Url = FNginx.Url(QStringLiteral("/paced/other.bin"));
      WriteTestFile(out.path(), mapName, other.ToText());
    }

    ClientRun second;
    Attempt(second, out.path(), c.SecondThreads, c.Change != ycNoResume, 0);
    ASSERT_EQ(second.Info().State(), ypsFinished) << second.ErrorTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FileSha256(QDir(out.path()).filePath(QStringLiteral("big.bin"))), Sha256(expected));
    EXPECT_EQ(FolderFiles(out.path()), QStringList({QStringLiteral("big.bin")}));

    const QList<NginxRangeRequest> gets = Gets(firstGets + 1).mid(firstGets);
    const qint64 asked = Union(RangesOf(gets), FData.size()).DoneBytes();
    if (c.Change == ycNone) {
      // Exactly the missing bytes, each range with the kept file's validator.
      EXPECT_EQ(RangesOf(gets).size(), gets.size());
      const TyaSegmentMap fetched = Union(RangesOf(gets), FData.size());
      TyaSegmentMap missing;
      missing.FileSize = FData.size();
      for (const TyaSegmentRange &range : kept.Missing())
        missing.AddRange(range.StartPos, range.EndPos);
      EXPECT_EQ(fetched.Ranges().size(), missing.Ranges().size());
      for (int i = 0; i < qMin(fetched.Ranges().size(), missing.Ranges().size()); ++i) {
        EXPECT_EQ(fetched.Ranges()[i].StartPos, missing.Ranges()[i].StartPos);
        EXPECT_EQ(fetched.Ranges()[i].EndPos, missing.Ranges()[i].EndPos);
      }
      for (const NginxRangeRequest &get : gets)
        EXPECT_EQ(get.IfRange, kept.ETag.toLatin1());
      EXPECT_EQ(second.Info().KeptBytes(), 0);
    } else if (c.Change != ycServerFile) {
      // Started over: the whole file came again (over one connection without a Range).
      EXPECT_TRUE(asked == 0 || asked == FData.size()) << asked;
    }
  }
}

// FTP goes on with REST from the first missing byte; a file changed on the server (another time)
// starts over.
TEST(ResumeFtp, RestFromTheFirstMissingByte) {
  QTemporaryDir root, out;
  ASSERT_TRUE(root.isValid() && out.isValid());
  const QByteArray data = FixtureBytes(3000000, 9);
  const QString file = WriteTestFile(root.path(), QStringLiteral("pub/a.bin"), data);
  FtpServer ftp;
  ftp.SetRate(400 * 1024);
  ASSERT_TRUE(ftp.Start(root.path())) << ftp.Log().toStdString();
  const QString url = ftp.Url(QStringLiteral("/pub/a.bin"));
  const auto attempt = [&](ClientRun &ARun, bool AStop) {
    ARun.Info().SetUrl(url);
    ARun.Info().SetOutputPath(out.path());
    ARun.Client->Start();
    if (AStop) {
      ASSERT_TRUE(WaitUntil([&] { return ARun.Client->SampleProgress() && ARun.Client->DownloadedBytes() > 300000; }));
      ARun.Client->Stop();
    }
    ASSERT_TRUE(WaitUntil([&] { return ARun.Frees > 0; }, 60000));
  };
  ClientRun first;
  attempt(first, true);
  const QMap<QString, TyaSegmentMap> maps = KeptMaps(out.path());
  ASSERT_EQ(maps.size(), 1);
  ASSERT_FALSE(maps.first().LastModified.isEmpty());
  ASSERT_TRUE(KeptBytesAreTheSource(out.path(), maps.firstKey(), maps.first(), data));
  ClientRun second;
  attempt(second, false);
  ASSERT_EQ(second.Info().State(), ypsFinished) << second.ErrorTexts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(FileSha256(QDir(out.path()).filePath(QStringLiteral("a.bin"))), Sha256(data));
  // Only the rest was transferred.
  EXPECT_LT(second.Client->DownloadedBytes(), data.size() - 300000 + 1);
  EXPECT_GE(second.Client->DownloadedBytes(), data.size() - maps.first().DoneBytes());
}
