#include "Lib/platform/yUri.h"

#include <QUrl>

namespace {

QString Decoded(const QString &AText) { return QUrl::fromPercentEncoding(AText.toUtf8()); }

} // namespace

TyaUri::TyaUri(const QString &AUri) {
  QString rest = AUri.trimmed();
  const int hash = rest.indexOf(QLatin1Char('#'));
  if (hash >= 0) {
    FBookmark = rest.mid(hash + 1);
    rest.truncate(hash);
  }
  const int question = rest.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    FParams = rest.mid(question + 1);
    rest.truncate(question);
  }
  const int scheme = rest.indexOf(QLatin1String("://"));
  if (scheme >= 0) {
    FProtocol = rest.left(scheme);
    rest.remove(0, scheme + 3);
    const int slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    rest = slash >= 0 ? rest.mid(slash) : QStringLiteral("/");
    // The last "@" ends the credentials: an unescaped "@" in a password still parses.
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
      const QString credentials = authority.left(at);
      authority.remove(0, at + 1);
      const int colon = credentials.indexOf(QLatin1Char(':'));
      FUsername = Decoded(colon >= 0 ? credentials.left(colon) : credentials);
      if (colon >= 0)
        FPassword = Decoded(credentials.mid(colon + 1));
    }
    // A port follows the last ":" that is outside an IPv6 literal's brackets.
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && colon > authority.lastIndexOf(QLatin1Char(']'))) {
      FPort = authority.mid(colon + 1);
      authority.truncate(colon);
    }
    FHost = authority;
  }
  const int lastSlash = rest.lastIndexOf(QLatin1Char('/'));
  FPath = rest.left(lastSlash + 1);
  FDocument = rest.mid(lastSlash + 1);
}

QString TyaUri::PathAndParams() const {
  QString result = FPath + FDocument;
  if (!FParams.isEmpty())
    result += QLatin1Char('?') + FParams;
  return result;
}
