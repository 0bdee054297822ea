/*
 * Copies and resets the reply record; Assign covers the request fields too, so a copy can stand in
 * for its source.
 */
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

// Host, login, referer and FHeadFailed keep their values.
void TyaResponseHeaderInfo::Clear() {
  RawHeaders.clear();
  ContentType.clear();
  ContentLength = -1;
}
