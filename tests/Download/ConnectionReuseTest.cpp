// Connection reuse seen from the server: the download engine's header requests and GETs of many
// small files, over HTTP and HTTPS, come over a few kept-alive connections.

#include "Lib/Download/yDownload.h"
#include "Lib/platform/yHttpClient.h"
#include "tests/Download/DownloadTestSupport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestTls.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int cFileCount = 20;

struct ReuseCase {
  const char *Name;
  bool Https;
  // Text of the request line the server logs for each request.
  const char *Protocol;
};

void PrintTo(const ReuseCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class ConnectionReuse : public ::testing::TestWithParam<ReuseCase> {
protected:
  void TearDown() override { TyaHttpClient::SetExtraCaFile(QString()); }
};

TEST_P(ConnectionReuse, TwentyFilesComeOverAFewConnections) {
  QTemporaryDir root, out;
  QStringList files;
  for (int i = 0; i < cFileCount; ++i)
    files << WriteTestFile(root.path(), QStringLiteral("files/p%1.jpg").arg(i), FixtureBytes(3000 + 997 * i, i + 1));
  TestTlsFiles tls;
  ASSERT_TRUE(MakeTestTls(root.path(), tls));
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(tls.CaFile));
  NginxServer nginx;
  nginx.SetRoot(root.path());
  nginx.EnableHttps(tls.CertFile, tls.KeyFile);
  ASSERT_TRUE(nginx.Start()) << nginx.Log().toStdString();

  TyaDownloadController controller;
  controller.DownloadInfo().SetOutputPath(out.path());
  controller.DownloadInfo().SetDownloadThreadCount(4);
  controller.DownloadInfo().SetReadTimeOut(5000);
  int allFinished = 0;
  controller.SetOnAllFinished([&](TyaDownloadController *) { ++allFinished; });
  for (int i = 0; i < cFileCount; ++i) {
    const QString path = QStringLiteral("/files/p%1.jpg").arg(i);
    controller.AddTask(GetParam().Https ? nginx.HttpsUrl(path) : nginx.Url(path), QString(), ypsNone, QString(),
                       QString(), false);
  }
  controller.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return allFinished > 0; }, 30000));
  for (int i = 0; i < cFileCount; ++i) {
    const TyaDownloadItem *item = controller.GetDownloadItem(i);
    EXPECT_EQ(item->State(), ypsFinished) << item->ErrorMsg().toStdString();
    EXPECT_EQ(FileSha256(QDir(out.path()).filePath(QStringLiteral("p%1.jpg").arg(i))), FileSha256(files[i])) << i;
  }

  // A header request and a GET for each file, all in the expected protocol.
  NginxRequestCount logged;
  EXPECT_TRUE(WaitUntil([&] {
    logged = nginx.LoggedRequests(QByteArray(" /files/p"));
    return logged.Requests >= 2 * cFileCount;
  }));
  EXPECT_EQ(nginx.LoggedRequests(GetParam().Protocol).Requests, logged.Requests);
  EXPECT_LE(logged.Connections, logged.Requests / 3) << logged.Requests << " requests";
}

INSTANTIATE_TEST_SUITE_P(Schemes, ConnectionReuse,
                         ::testing::Values(ReuseCase{"Http", false, "HTTP/1.1\""},
                                           ReuseCase{"Https", true, "HTTP/2.0\""}),
                         [](const ::testing::TestParamInfo<ReuseCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

} // namespace
