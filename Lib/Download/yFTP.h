#pragma once
// FTP side of the download client: header record, head thread (SIZE), segment thread (passive
// retrieval, always one segment) and the helper that splits the URL into server, login and path.

#include "Lib/Download/yDownloadThreads.h"
#include "Lib/Download/yTCPClient.h"

class TyaFTPResponseHeaderInfo : public TyaResponseHeaderInfo {
public:
  TyaResponseHeaderInfo *Clone() const override { return new TyaFTPResponseHeaderInfo; }
  void Assign(const TyaResponseHeaderInfo &ASource) override;
  bool CanResume() const { return FCanResume; }
  void SetCanResume(bool AValue) { FCanResume = AValue; }

private:
  bool FCanResume = false;
};

class TyaFTPGetHeadThread : public TyaGetHeadThread {
public:
  using TyaGetHeadThread::TyaGetHeadThread;
  TyaFTPResponseHeaderInfo &ResponseHeaderInfo() const;

protected:
  TyaTCPClientClass GetTCPClientClass() const override;
  void DoHead(TyaNetClient &AClient) override;
};

class TyaFTPDownloadThread : public TyaDownloadThread {
public:
  using TyaDownloadThread::TyaDownloadThread;
  TyaFTPResponseHeaderInfo &ResponseHeaderInfo() const;

protected:
  TyaTCPClientClass GetTCPClientClass() const override;
  void DoDownload(TyaNetClient &AClient, QIODevice &ADest) override;
  bool FileChanged() const override { return FResumeRefused; }

private:
  bool FResumeRefused = false;
};

class TyaFTPClientHelper : public TyaClientHelper {
public:
  void PrepareRequest(const QString &AUrl, TyaResponseHeaderInfo &AHeaderInfo, const QString &AReferer) const override;
  bool AcceptRanges(const QStringList &ARawHeaders) const override;
};

const TyaClientHelper *FTPClientHelper();
