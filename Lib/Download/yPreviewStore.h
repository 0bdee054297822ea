#pragma once
// Whole files that were fetched ahead of their download: a preview request that held the whole
// file, or a whole fetch made to show a picture. The download of such a URL saves from here
// instead of asking the server again (TyaDownloadClient). The bodies wait in a private temporary
// folder (removed with the store), never in memory, and the store takes at most MaxBytes of it;
// beyond that a file is simply fetched again when it is downloaded.
// One process-wide instance (PreviewStore); every operation is thread-safe.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <optional>

class QFile;
class QTemporaryDir;
class TyaPartFile;

struct TyaStoredFile {
  QString FileName;
  qint64 Size = 0;
  QString ContentType;
  // The URL after redirects.
  QString FinalUrl;
};

class TyaPreviewStore {
public:
  TyaPreviewStore();
  ~TyaPreviewStore();
  TyaPreviewStore(const TyaPreviewStore &) = delete;
  TyaPreviewStore &operator=(const TyaPreviewStore &) = delete;

  // Keeps AData as the whole file of AUrl (compared ignoring case); false when it does not fit
  // or cannot be written.
  bool Put(const QString &AUrl, const TyaStoredFile &AInfo, const QByteArray &AData);
  // A new file to write a whole body into, later handed over by Adopt (or removed by the
  // caller); null when the store's folder cannot be made.
  std::unique_ptr<QFile> NewFile();
  // Takes AInfo.FileName (a NewFile, closed) as the whole file of AUrl; removes it and answers
  // false when it does not fit.
  bool Adopt(const QString &AUrl, const TyaStoredFile &AInfo);
  std::optional<TyaStoredFile> Find(const QString &AUrl) const;
  // The file's bytes, at most AMaxBytes; empty when it is not kept.
  QByteArray Read(const QString &AUrl, qint64 AMaxBytes) const;
  // Forgets and removes every file.
  void Clear();

  // Bytes kept at most (512 MiB unless set).
  qint64 MaxBytes() const;
  void SetMaxBytes(qint64 AValue);
  qint64 Bytes() const;
  int Count() const;

private:
  bool Reserve(qint64 ASize);
  QString Folder();

  mutable std::mutex FLock;
  std::unique_ptr<QTemporaryDir> FDir;
  QHash<QString, TyaStoredFile> FFiles; // by case-folded URL
  qint64 FBytes = 0;
  qint64 FMaxBytes = qint64(512) * 1024 * 1024;
  quint64 FNextName = 0;
};

// The process-wide store, made on first use.
TyaPreviewStore &PreviewStore();

// Writes the stored file into APart from its start; false (nothing said) when it cannot be
// read whole or written.
bool CopyStoredFile(const TyaStoredFile &AFile, TyaPartFile &APart);
