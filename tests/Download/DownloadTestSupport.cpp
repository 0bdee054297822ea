#include "tests/Download/DownloadTestSupport.h"

#include "tests/support/Wait.h"

#include <QDir>

QStringList FolderFiles(const QString &AFolder) {
  return QDir(AFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

ClientRun::ClientRun() : Client(std::make_unique<TyaFileDownload>()) {
  Client->SetOnEnd([this](TyaDownloadClient *) { ++Ends; });
  Client->SetOnError([this](TyaTCPClient *ASender) {
    ++Errors;
    ErrorTexts << ASender->LastError();
  });
  Client->SetOnFree([this](TyaDownloadClient *) { ++Frees; });
  Info().SetReadTimeOut(3000);
}

bool ClientRun::Run(int ATimeoutMs) {
  Client->Start();
  return WaitUntil([this] { return Frees > 0; }, ATimeoutMs);
}
