#include "tests/support/TestTls.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

bool RunOpenssl(const QString &AFolder, const QStringList &AArguments) {
  QProcess process;
  process.setWorkingDirectory(AFolder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("openssl"), AArguments);
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList NewKeyArguments() {
  return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

} // namespace

bool MakeTestTls(const QString &AFolder, TestTlsFiles &AFiles) {
  const QString folder = QDir(AFolder).absolutePath() + QLatin1Char('/');
  QFile extensions(folder + QStringLiteral("server.ext"));
  if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                                                 "basicConstraints=CA:FALSE\n"
                                                                 "keyUsage=digitalSignature,keyEncipherment\n"
                                                                 "extendedKeyUsage=serverAuth\n") < 0)
    return false;
  extensions.close();
  const bool ok =
      RunOpenssl(folder,
                 QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + NewKeyArguments() +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                 QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Kestrup Test CA"),
                                 QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                 QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
      RunOpenssl(folder, QStringList{QStringLiteral("req")} + NewKeyArguments() +
                             QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                         QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                         QStringLiteral("/CN=localhost")}) &&
      RunOpenssl(folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                          QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                          QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                          QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                          QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
  AFiles.CaFile = folder + QStringLiteral("ca.pem");
  AFiles.CertFile = folder + QStringLiteral("server.pem");
  AFiles.KeyFile = folder + QStringLiteral("server.key");
  return ok;
}
