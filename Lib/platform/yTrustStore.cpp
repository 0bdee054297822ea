#include "Lib/platform/yTrustStore.h"

#include <QDir>
#include <QFile>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The system's bundle: the file named by SSL_CERT_FILE (the usual way to point TLS programs at
// another store), else libcurl's.
QByteArray SystemCaFile() {
  const QByteArray overridden = qgetenv("SSL_CERT_FILE");
  if (!overridden.isEmpty())
    return overridden;
  const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  return info && info->cainfo ? QByteArray(info->cainfo) : QByteArrayLiteral("/etc/ssl/certs/ca-certificates.crt");
}

// Appends the certificates of the PEM file AFileName to ACerts; false when it holds none.
bool ReadCertificates(const QByteArray &AFileName, std::vector<X509 *> &ACerts) {
  BIO *file = BIO_new_file(AFileName.constData(), "r");
  if (!file)
    return false;
  STACK_OF(X509_INFO) *infos = PEM_X509_INFO_read_bio(file, nullptr, nullptr, nullptr);
  BIO_free(file);
  const size_t before = ACerts.size();
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i)
    if (X509 *cert = sk_X509_INFO_value(infos, i)->x509) {
      X509_up_ref(cert);
      ACerts.push_back(cert);
    }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return ACerts.size() > before;
}

// One trust setting: the certificates of its files, read once and indexed by subject, and the
// key that stands for the setting in libcurl's reuse checks. Never freed: a handshake under way
// may still use it, and a process makes only a few.
class TyaTrust {
public:
  TyaTrust(const QString &AExtraFile, int ANumber) : FExtraFile(AExtraFile) {
    // A CA folder name that exists nowhere: libcurl compares it when it looks for a connection or
    // TLS session to reuse; verifying finds nothing there.
    FReuseKey = QFile::encodeName(QDir::tempPath()) + "/kestrup-trust-" + QByteArray::number(getpid()) + '-' +
                QByteArray::number(ANumber);
  }

  // Only a setting that was refused is ever freed.
  ~TyaTrust() {
    for (const auto &entry : FBySubject)
      X509_free(entry.second);
  }
  TyaTrust(const TyaTrust &) = delete;
  TyaTrust &operator=(const TyaTrust &) = delete;

  const QString &ExtraFile() const { return FExtraFile; }
  const QByteArray &ReuseKey() const { return FReuseKey; }

  // The certificates, read on first use (any thread); false when a file could not be read.
  bool Loaded() {
    std::call_once(FLoadOnce, [this] {
      std::vector<X509 *> certs;
      FLoaded = ReadCertificates(SystemCaFile(), certs) &&
                (FExtraFile.isEmpty() || ReadCertificates(QFile::encodeName(FExtraFile), certs));
      for (X509 *cert : certs)
        FBySubject.emplace(X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, nullptr), cert);
    });
    return FLoaded;
  }

  // Adds the certificates whose subject is AName to AStore; the first of them, or null.
  X509 *Find(const X509_NAME *AName, X509_STORE *AStore) const {
    X509 *first = nullptr;
    const auto range = FBySubject.equal_range(X509_NAME_hash_ex(AName, nullptr, nullptr, nullptr));
    for (auto it = range.first; it != range.second; ++it)
      if (X509_NAME_cmp(X509_get_subject_name(it->second), AName) == 0) {
        X509_STORE_add_cert(AStore, it->second);
        if (!first)
          first = it->second;
      }
    return first;
  }

private:
  QString FExtraFile;
  QByteArray FReuseKey;
  std::once_flag FLoadOnce;
  bool FLoaded = false;
  std::multimap<unsigned long, X509 *> FBySubject;
};

// The lookup OpenSSL asks for an issuer the handshake's own store lacks: it takes the issuer from
// the setting's certificates into that store. So each handshake holds only the few certificates
// its chain needs, and nothing is read again.
int LookUpIssuer(X509_LOOKUP *ALookup, X509_LOOKUP_TYPE AType, const X509_NAME *AName, X509_OBJECT *AResult) {
  const auto *trust = static_cast<const TyaTrust *>(X509_LOOKUP_get_method_data(ALookup));
  if (AType != X509_LU_X509 || !trust)
    return 0;
  X509 *cert = trust->Find(AName, X509_LOOKUP_get_store(ALookup));
  return cert && X509_OBJECT_set1_X509(AResult, cert) == 1 ? 1 : 0;
}

X509_LOOKUP_METHOD *IssuerLookup() {
  static X509_LOOKUP_METHOD *const method = [] {
    X509_LOOKUP_METHOD *m = X509_LOOKUP_meth_new("kestrup trust");
    X509_LOOKUP_meth_set_get_by_subject(m, &LookUpIssuer);
    return m;
  }();
  return method;
}

// libcurl's hook before each handshake: the handshake's store finds its issuers in the setting's
// certificates.
CURLcode UseTrust(CURL *, void *ASslContext, void *ATrust) {
  auto *trust = static_cast<TyaTrust *>(ATrust);
  if (!trust->Loaded())
    return CURLE_SSL_CACERT_BADFILE;
  X509_LOOKUP *lookup =
      X509_STORE_add_lookup(SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(ASslContext)), IssuerLookup());
  if (!lookup || X509_LOOKUP_set_method_data(lookup, trust) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

struct TyaTrustSetting {
  std::mutex Lock;
  TyaTrust *Current = nullptr;
  // Every setting made, the current one last: kept (and reachable, so that leak checkers see no
  // loss) until the process ends.
  std::vector<TyaTrust *> Made;
};

TyaTrustSetting &Setting() {
  // Never destroyed: handshakes of threads still running at exit may use it.
  static TyaTrustSetting *const setting = new TyaTrustSetting;
  return *setting;
}

TyaTrust *CurrentTrust() {
  TyaTrustSetting &setting = Setting();
  std::lock_guard<std::mutex> lock(setting.Lock);
  if (!setting.Current) {
    setting.Current = new TyaTrust(QString(), int(setting.Made.size()) + 1);
    setting.Made.push_back(setting.Current);
  }
  return setting.Current;
}

} // namespace

bool TyaTrustStore::SetExtraCaFile(const QString &AFileName) {
  TyaTrustSetting &setting = Setting();
  std::lock_guard<std::mutex> lock(setting.Lock);
  auto trust = std::make_unique<TyaTrust>(AFileName, int(setting.Made.size()) + 1);
  // Read now: a file that holds no certificates leaves the setting as it was.
  if (!AFileName.isEmpty() && !trust->Loaded())
    return false;
  setting.Made.push_back(trust.get());
  setting.Current = trust.release();
  return true;
}

QString TyaTrustStore::ExtraCaFile() {
  TyaTrustSetting &setting = Setting();
  std::lock_guard<std::mutex> lock(setting.Lock);
  return setting.Current ? setting.Current->ExtraFile() : QString();
}

void TyaTrustStore::Apply(CURL *AHandle) {
  TyaTrust *trust = CurrentTrust();
  curl_easy_setopt(AHandle, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(AHandle, CURLOPT_CAPATH, trust->ReuseKey().constData());
  curl_easy_setopt(AHandle, CURLOPT_SSL_CTX_FUNCTION, &UseTrust);
  curl_easy_setopt(AHandle, CURLOPT_SSL_CTX_DATA, trust);
}
