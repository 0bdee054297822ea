// The requests a file costs, seen in the server's log: over one connection one GET and no header
// request, whatever the file's size; over several, a header request and then the ranged GETs of
// a file that is split.

#include "Lib/Download/yDownload.h"
#include "tests/Download/DownloadTestSupport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct RequestsCase {
  const char *Name;
  quint32 Connections;
  // Totals for the three files: small.jpg (one segment whatever the connections), a.bin and
  // b.bin (split over four connections).
  int Heads;
  int Gets;
  int RangedGets;
};

void PrintTo(const RequestsCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class RequestsPerFile : public ::testing::TestWithParam<RequestsCase> {};

TEST_P(RequestsPerFile, TheServerSeesOnlyTheRequestsTheFileNeeds) {
  const RequestsCase &param = GetParam();
  QTemporaryDir root, out;
  const QStringList names{QStringLiteral("small.jpg"), QStringLiteral("a.bin"), QStringLiteral("b.bin")};
  const QList<qint64> sizes{3000, 150 * 1024 + 7, 250 * 1024};
  QStringList files;
  for (int i = 0; i < names.size(); ++i)
    files << WriteTestFile(root.path(), QStringLiteral("f/") + names[i], FixtureBytes(sizes[i], i + 1));
  NginxServer nginx;
  nginx.SetRoot(root.path());
  ASSERT_TRUE(nginx.Start()) << nginx.Log().toStdString();

  TyaDownloadController controller;
  controller.DownloadInfo().SetOutputPath(out.path());
  controller.DownloadInfo().SetDownloadThreadCount(2);
  controller.DownloadInfo().SetPerThreadCount(param.Connections);
  int allFinished = 0;
  controller.SetOnAllFinished([&](TyaDownloadController *) { ++allFinished; });
  for (const QString &name : names)
    controller.AddTask(nginx.Url(QStringLiteral("/f/") + name), QString(), ypsNone, QString(), QString(), false);
  controller.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return allFinished > 0; }, 30000));
  for (int i = 0; i < names.size(); ++i) {
    EXPECT_EQ(controller.GetDownloadItem(i)->State(), ypsFinished)
        << controller.GetDownloadItem(i)->ErrorMsg().toStdString();
    EXPECT_EQ(FileSha256(QDir(out.path()).filePath(names[i])), FileSha256(files[i])) << names[i].toStdString();
  }

  // nginx logs a request when it has been served.
  EXPECT_TRUE(WaitUntil([&] { return nginx.LoggedRequests("\"GET /f/").Requests >= param.Gets; }));
  EXPECT_EQ(nginx.LoggedRequests("\"GET /f/").Requests, param.Gets);
  EXPECT_EQ(nginx.LoggedRequests("\"HEAD /f/").Requests, param.Heads);
  EXPECT_EQ(nginx.LoggedRequests("HTTP/1.1\" 206 ").Requests, param.RangedGets);
}

INSTANTIATE_TEST_SUITE_P(Connections, RequestsPerFile,
                         ::testing::Values(RequestsCase{"One", 1, 0, 3, 0}, RequestsCase{"Four", 4, 3, 9, 8}),
                         [](const ::testing::TestParamInfo<RequestsCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

} // namespace
