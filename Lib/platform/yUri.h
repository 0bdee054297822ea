#pragma once
// Splits a URI into its parts, as the FTP transfer needs them:
//   ftp://user:pass@host:2121/pub/dir/a.bin?x=1#top
//   Protocol "ftp", Username "user", Password "pass" (both percent-decoded), Host "host",
//   Port "2121" (text as written, empty when none), Path "/pub/dir/", Document "a.bin",
//   Params "x=1", Bookmark "top". PathAndParams gives "/pub/dir/a.bin?x=1".
// A plain value object; no I/O.

#include <QString>

class TyaUri {
public:
  TyaUri() = default;
  explicit TyaUri(const QString &AUri);

  const QString &Protocol() const { return FProtocol; }
  const QString &Username() const { return FUsername; }
  const QString &Password() const { return FPassword; }
  const QString &Host() const { return FHost; }
  const QString &Port() const { return FPort; }
  const QString &Path() const { return FPath; }
  const QString &Document() const { return FDocument; }
  const QString &Params() const { return FParams; }
  const QString &Bookmark() const { return FBookmark; }
  // Path, document and (after "?") the parameters.
  QString PathAndParams() const;

private:
  QString FProtocol;
  QString FUsername;
  QString FPassword;
  QString FHost;
  QString FPort;
  QString FPath;
  QString FDocument;
  QString FParams;
  QString FBookmark;
};
