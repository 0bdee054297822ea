#pragma once
// A throw-away certificate authority and a server certificate it signed for "localhost" and
// 127.0.0.1, made with the openssl tool into AFolder. For NginxServer::EnableHttps and for
// trusting the CA in a client.
//
//   TestTlsFiles tls;
//   ASSERT_TRUE(MakeTestTls(home.Path(), tls));
//   nginx.EnableHttps(tls.CertFile, tls.KeyFile);

#include <QString>

struct TestTlsFiles {
  QString CaFile;   // PEM certificate of the authority
  QString CertFile; // PEM server certificate
  QString KeyFile;  // PEM server key
};

bool MakeTestTls(const QString &AFolder, TestTlsFiles &AFiles);
