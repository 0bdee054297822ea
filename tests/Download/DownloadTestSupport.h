#pragma once
// Shared pieces of the download tests: a folder listing and a download client run to its end
// (fixture files and sha256 come from tests/support/TestFiles.h).

#include "Lib/Download/yDownload.h"
#include "Lib/Download/ySegmentMap.h"
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Names of the files in AFolder (temporary files of an unfinished save included).
QStringList FolderFiles(const QString &AFolder);

// The segment maps kept in AFolder by their file names; a map that does not read back is empty.
QMap<QString, TyaSegmentMap> KeptMaps(const QString &AFolder);
// True when the part file beside the map AMapName in AFolder holds ASource's bytes in every range
// AMap names (and AMap names some).
bool KeptBytesAreTheSource(const QString &AFolder, const QString &AMapName, const TyaSegmentMap &AMap,
                           const QByteArray &ASource);

// A download client with the counts of its end events. The client frees nothing itself: the test
// owns it and the run is over when OnFree has been raised.
struct ClientRun {
  ClientRun();
  // Starts the client and waits until OnFree; false when that did not happen in ATimeoutMs.
  bool Run(int ATimeoutMs = 15000);
  TyaDownloadInfo &Info() const { return Client->DownloadInfo(); }

  std::unique_ptr<TyaFileDownload> Client;
  int Ends = 0;
  int Errors = 0;
  int Frees = 0;
  QStringList ErrorTexts;
};
