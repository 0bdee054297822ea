#include "tests/support/NginxServer.h"

#include <QFile>
#include <QSet>

#include <unistd.h>

namespace {

QString ReadTemplate(const QString &AName) {
  QFile file(QStringLiteral(KESTRUP_TEST_DATA "/nginx/") + AName);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WriteText(const QString &AFileName, const QString &AText) {
  QFile file(AFileName);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(AText.toUtf8()) >= 0;
}

} // namespace

void NginxServer::EnableHttps(const QString &ACertFile, const QString &AKeyFile) {
  FCertFile = ACertFile;
  FKeyFile = AKeyFile;
}

QString NginxServer::Url(const QString &APath) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
}

QString NginxServer::HttpsUrl(const QString &APath, const QString &AHost) const {
  return QStringLiteral("https://%1:%2%3").arg(AHost).arg(FHttpsPort).arg(APath);
}

NginxRequestCount NginxServer::LoggedRequests(const QByteArray &AText) const {
  NginxRequestCount count;
  QFile log(Dir() + QStringLiteral("access.log"));
  if (!log.open(QIODevice::ReadOnly))
    return count;
  QSet<QByteArray> connections;
  for (const QByteArray &line : log.readAll().split('\n'))
    if (line.contains(AText)) {
      ++count.Requests;
      const QList<QByteArray> fields = line.split(' ');
      connections.insert(fields.size() >= 2 ? fields[fields.size() - 2] : QByteArray());
    }
  count.Connections = int(connections.size());
  return count;
}

QList<NginxRangeRequest> NginxServer::LoggedRanges(const QByteArray &AText) const {
  QList<NginxRangeRequest> requests;
  QFile log(Dir() + QStringLiteral("access.log"));
  if (!log.open(QIODevice::ReadOnly))
    return requests;
  for (const QByteArray &line : log.readAll().split('\n')) {
    // ... "RANGE" "IF-RANGE" CONNECTION COUNT; "-" for none, quotes inside values logged as \x22.
    const QList<QByteArray> fields = line.split('"');
    if (!line.contains(AText) || fields.size() < 5)
      continue;
    NginxRangeRequest request;
    const QByteArray range = fields[fields.size() - 4];
    const QList<QByteArray> bounds = range.mid(6).split('-');
    if (range.startsWith("bytes=") && bounds.size() == 2) {
      request.Start = bounds[0].toLongLong();
      request.End = bounds[1].isEmpty() ? -1 : bounds[1].toLongLong();
    }
    const QByteArray ifRange = fields[fields.size() - 2];
    request.IfRange = ifRange == "-" ? QByteArray() : QByteArray(ifRange).replace("\\x22", "\"");
    requests.append(request);
  }
  return requests;
}

bool NginxServer::WriteConfig() {
  QString dir = Dir();
  dir.chop(1);
  QString root = FRoot;
  while (root.endsWith(QLatin1Char('/')))
    root.chop(1);
  QString locations = ReadTemplate(QStringLiteral("locations.conf.in"));
  locations.replace(QStringLiteral("@ROOT@"), root).replace(QStringLiteral("@LOCATIONS@"), FLocations);

  QString https;
  if (!FCertFile.isEmpty())
    https = QStringLiteral("  server {\n    listen 127.0.0.1:%1 ssl http2;\n    server_name localhost;\n"
                           "    ssl_certificate %2;\n    ssl_certificate_key %3;\n"
                           "    include %4/locations.conf;\n  }\n")
                .arg(FHttpsPort)
                .arg(FCertFile, FKeyFile, dir);
  QString config = ReadTemplate(QStringLiteral("nginx.conf.in"));
  // As root the workers would drop to "nobody" and could not read the 0700 temporary folders.
  config.replace(QStringLiteral("@USER@"), geteuid() == 0 ? QStringLiteral("user root;") : QString())
      .replace(QStringLiteral("@DIR@"), dir)
      .replace(QStringLiteral("@PORT@"), QString::number(FPort))
      .replace(QStringLiteral("@HTTPS_SERVER@"), https);
  return !config.isEmpty() && !locations.isEmpty() && WriteText(Dir() + QStringLiteral("locations.conf"), locations) &&
         WriteText(Dir() + QStringLiteral("nginx.conf"), config);
}

bool NginxServer::Start() {
  // A port found free may be taken before nginx binds it: try again with new ones.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FPort = FreePort();
    FHttpsPort = FCertFile.isEmpty() ? 0 : FreePort();
    if (!WriteConfig())
      return false;
    if (Launch(QStringLiteral("nginx"),
               {QStringLiteral("-p"), Dir(), QStringLiteral("-c"), Dir() + QStringLiteral("nginx.conf"),
                QStringLiteral("-e"), Dir() + QStringLiteral("server.log")}) &&
        WaitForPort(FPort) && (FHttpsPort == 0 || WaitForPort(FHttpsPort)))
      return true;
    Stop();
  }
  return false;
}
