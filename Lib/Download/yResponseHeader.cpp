#include "Lib/Download/yResponseHeader.h"

void TyaResponseHeaderInfo::Assign(const TyaResponseHeaderInfo &ASource) {
  RawHeaders = ASource.RawHeaders;
  ContentType = ASource.ContentType;
  ContentLength = ASource.ContentLength;
  FRemoteFile = ASource.FRemoteFile;
  FPort = ASource.FPort;
  FPassWord = ASource.FPassWord;
  FHost = ASource.FHost;
  FUserName = ASource.FUserName;
  FReferer = ASource.FReferer;
  FHeadFailed = ASource.FHeadFailed;
}

void TyaResponseHeaderInfo::Clear() {
  RawHeaders.clear();
  ContentType.clear();
  ContentLength = -1;
}

QString RawHeaderValue(const QStringList &ARawHeaders, const QString &AName) {
  for (const QString &line : ARawHeaders) {
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon > 0 && line.left(colon).trimmed().compare(AName, Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed();
  }
  return QString();
}
