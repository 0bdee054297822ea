#include "Lib/Download/yFTP.h"

#include "Lib/platform/yAssert.h"
#include "Lib/platform/yFtpClient.h"
#include "Lib/platform/yUri.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

namespace {

const char *const cUnitName = "Lib/Download/yFTP";

TyaFTPResponseHeaderInfo &AsFTPRecord(TyaResponseHeaderInfo &ARecord) {
  auto *record = dynamic_cast<TyaFTPResponseHeaderInfo *>(&ARecord);
  yaAssert(record != nullptr, cUnitName, "not an FTP header record");
  return *record;
}

void PrepareClient(TyaFtpClient &AClient, const TyaResponseHeaderInfo &ARecord, int AReadTimeOut) {
  AClient.SetReadTimeOut(AReadTimeOut);
  AClient.SetHost(ARecord.Host());
  AClient.SetPort(ARecord.Port());
  AClient.SetUsername(ARecord.UserName());
  AClient.SetPassword(ARecord.PassWord());
}

} // namespace

void TyaFTPResponseHeaderInfo::Assign(const TyaResponseHeaderInfo &ASource) {
  TyaResponseHeaderInfo::Assign(ASource);
  if (const auto *source = dynamic_cast<const TyaFTPResponseHeaderInfo *>(&ASource))
    FCanResume = source->FCanResume;
}

// ---------------------------------------------------------------------------------------------

TyaFTPResponseHeaderInfo &TyaFTPGetHeadThread::ResponseHeaderInfo() const { return AsFTPRecord(*FResponseHeaderInfo); }

TyaThread::TyaTCPClientClass TyaFTPGetHeadThread::GetTCPClientClass() const { return &NewNetClient<TyaFtpClient>; }

void TyaFTPGetHeadThread::DoHead(TyaNetClient &AClient) {
  auto &ftp = static_cast<TyaFtpClient &>(AClient);
  TyaFTPResponseHeaderInfo &record = ResponseHeaderInfo();
  PrepareClient(ftp, record, FReadTimeOut);
  qint64 size = -1;
  CheckNetResult(ftp.Size(record.RemoteFile(), size), ftp);
  record.ContentLength = size;
  // The file's time is its validator: a kept download goes on only while it is unchanged.
  if (ftp.FileTime() >= 0)
    record.RawHeaders.append(QStringLiteral("Last-Modified: ") +
                             QLocale::c().toString(QDateTime::fromSecsSinceEpoch(ftp.FileTime(), Qt::UTC),
                                                   QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")));
}

// ---------------------------------------------------------------------------------------------

TyaFTPResponseHeaderInfo &TyaFTPDownloadThread::ResponseHeaderInfo() const { return AsFTPRecord(*FResponseHeaderInfo); }

TyaThread::TyaTCPClientClass TyaFTPDownloadThread::GetTCPClientClass() const { return &NewNetClient<TyaFtpClient>; }

void TyaFTPDownloadThread::DoDownload(TyaNetClient &AClient, QIODevice &ADest) {
  auto &ftp = static_cast<TyaFtpClient &>(AClient);
  const TyaFTPResponseHeaderInfo &record = ResponseHeaderInfo();
  PrepareClient(ftp, record, FReadTimeOut);
  // ADest stands at the segment's start, which is where a resumed retrieval goes on from.
  const bool ok = ftp.Retrieve(record.RemoteFile(), &ADest, FThreadItem.Resume);
  FResumeRefused = FThreadItem.Resume && ftp.ResumeRefused();
  CheckNetResult(ok, ftp);
}

// ---------------------------------------------------------------------------------------------

void TyaFTPClientHelper::PrepareRequest(const QString &AUrl, TyaResponseHeaderInfo &AHeaderInfo,
                                        const QString &AReferer) const {
  (void)AReferer; // FTP requests carry no referer
  const TyaUri uri(AUrl);
  if (!uri.Username().isEmpty()) {
    AHeaderInfo.SetUserName(uri.Username());
    AHeaderInfo.SetPassWord(uri.Password());
  }
  // URL text: the FTP client turns its escapes into the bytes of the server's name (RFC 1738).
  AHeaderInfo.SetRemoteFile(uri.PathAndParams());
  if (!uri.Host().isEmpty())
    AHeaderInfo.SetHost(uri.Host());
  bool isNumber = false;
  const int port = uri.Port().toInt(&isNumber);
  AHeaderInfo.SetPort(isNumber ? port : 21);
}

bool TyaFTPClientHelper::AcceptRanges(const QStringList &ARawHeaders) const {
  (void)ARawHeaders;
  return false;
}

const TyaClientHelper *FTPClientHelper() {
  static const TyaFTPClientHelper helper;
  return &helper;
}
