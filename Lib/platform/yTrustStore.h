#pragma once
// The certificates HTTPS trusts, for the whole process: the system's store (the file named by
// SSL_CERT_FILE when set, else libcurl's bundle) plus an optional extra PEM file. Each setting is
// read once into one certificate store that every TLS handshake of every handle shares, instead
// of each pooled handle reading the whole system bundle again. A new setting gets a new store
// and a key of its own in libcurl's reuse checks, so no connection or TLS session made under an
// earlier setting is reused under a later one. Any thread.

#include <QString>

typedef void CURL;

class TyaTrustStore {
public:
  // Trusts the certificates of AFileName besides the system's (empty: the system's only). False
  // when the file cannot be read as certificates; the setting is then unchanged.
  static bool SetExtraCaFile(const QString &AFileName);
  static QString ExtraCaFile();
  // Makes AHandle's next handshakes verify servers against the current setting.
  static void Apply(CURL *AHandle);
};
