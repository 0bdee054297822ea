/*
 * Reads back what an unfinished download leaves in its folder and runs a download client to its
 * end. KeptMaps collects the segment maps, KeptBytesAreTheSource takes one of them and compares
 * its part file with the source, and ClientRun counts the client's callbacks, which Run polls for
 * the end.
 */
#include "tests/Download/DownloadTestSupport.h"

#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>

QStringList FolderFiles(const QString &AFolder) {
  return QDir(AFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QMap<QString, TyaSegmentMap> KeptMaps(const QString &AFolder) {
  QMap<QString, TyaSegmentMap> maps;
  for (const QString &name : QDir(AFolder).entryList({QStringLiteral(".download.*.map")}, QDir::Files | QDir::Hidden)) {
    QFile file(QDir(AFolder).filePath(name));
    TyaSegmentMap map;
    if (file.open(QIODevice::ReadOnly))
      TyaSegmentMap::Parse(file.readAll(), map);
    maps.insert(name, map);
  }
  return maps;
}

bool KeptBytesAreTheSource(const QString &AFolder, const QString &AMapName, const TyaSegmentMap &AMap,
                           const QByteArray &ASource) {
  // The part file shares the map's base name: without the four characters of ".map",
  // ".download.1.map" becomes ".download.1.part".
  QFile part(QDir(AFolder).filePath(AMapName.chopped(4) + QStringLiteral(".part")));
  if (AMap.Ranges().isEmpty() || !part.open(QIODevice::ReadOnly))
    return false;
  const QByteArray data = part.readAll();
  for (const TyaSegmentRange &range : AMap.Ranges()) {
    // EndPos is inclusive, so a range from 0 to 9 is 10 bytes long.
    const qint64 length = range.EndPos - range.StartPos + 1;
    if (data.mid(range.StartPos, length) != ASource.mid(range.StartPos, length))
      return false;
  }
  return true;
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
  // Frees is not reset between runs, so use a new ClientRun for each download.
  return WaitUntil([this] { return Frees > 0; }, ATimeoutMs);
}
