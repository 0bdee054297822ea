#include "tests/support/ScriptedServer.h"

#include "Lib/platform/yHttpClient.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool ScriptedServer::Start() {
  if (!Launch(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(KESTRUP_TEST_DATA "/servers/scripted_http_server.py")}, true))
    return false;
  FPort = ReadPort();
  return FPort > 0 && WaitForPort(FPort);
}

QString ScriptedServer::Url(const QString &AMode, qint64 ASize) const {
  return QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(FPort).arg(AMode).arg(ASize);
}

QByteArray ScriptedServer::Pattern(qint64 ACount, qint64 AStart) {
  QByteArray result(ACount, Qt::Uninitialized);
  for (qint64 i = 0; i < ACount; ++i)
    result[i] = char(((AStart + i) * 7 + 3) % 256);
  return result;
}

ScriptedStats ScriptedServer::Stats() const {
  ScriptedStats stats;
  QByteArray body;
  QBuffer buffer(&body);
  buffer.open(QIODevice::WriteOnly);
  TyaHttpClient http;
  if (!http.Get(QStringLiteral("http://127.0.0.1:%1/stats").arg(FPort), &buffer) || http.ResponseCode() != 200)
    return stats;
  const QJsonObject json = QJsonDocument::fromJson(body).object();
  stats.MaxOpen = json.value(QStringLiteral("max_open")).toInt(-1);
  for (const QJsonValue &value : json.value(QStringLiteral("requests")).toArray()) {
    const QJsonArray request = value.toArray();
    stats.Requests.append({request.at(0).toDouble(), request.at(1).toDouble(), request.at(2).toString(),
                           request.at(3).toString(), request.at(4).toInt()});
  }
  return stats;
}
