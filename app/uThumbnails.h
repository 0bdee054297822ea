#pragma once
// Thumbnails of found files, made only when a cell on screen asks for one. A picture is decoded
// off the main thread (QImageReader at the thumbnail's size) from its copy in the preview store:
// the preview's own bytes when the file fitted in them, otherwise the file fetched whole first
// (through the preview fetcher, ahead of the waiting previews; it then stays for its download).
// Decoded thumbnails are kept in a cache bounded in bytes. A file that is no picture, too large
// to fetch for a thumbnail, or cannot be decoded shows the icon of its type.
// Also decodes a picture at a larger size for the picture view. Main thread only.

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <memory>

class QThreadPool;
class TyaPreviewFetcher;
struct TyaFindEntry;
struct TyaPreviewResult;

// The icon of a file type (by extension, ".pdf"): the desktop theme's icon for its MIME type when
// there is one, else a plain page marked with the extension.
QIcon FileTypeIcon(const QString &AExt);

class TyaThumbnails : public QObject {
  Q_OBJECT
public:
  TyaThumbnails(TyaPreviewFetcher &AFetcher, QObject *AParent = nullptr);
  ~TyaThumbnails() override;

  // Thumbnails fit in this box (pixels).
  QSize Size() const { return FSize; }
  void SetSize(const QSize &AValue);
  // Bytes of decoded thumbnails kept at most (48 MiB unless set).
  void SetMaxBytes(qint64 AValue);
  // The largest file fetched whole to show it (32 MiB unless set); larger ones show their icon.
  void SetMaxFetchBytes(qint64 AValue) { FMaxFetchBytes = AValue; }

  // The thumbnail of AEntry when ready (null otherwise, and it is asked for once). A file that
  // has none gets the icon of its type at the thumbnail's size.
  QPixmap Thumbnail(const TyaFindEntry &AEntry);
  // True when AEntry will show its type's icon rather than a picture.
  bool ShowsIcon(const QString &AUrl) const { return FFailed.contains(AUrl); }
  // Asks for AEntry's picture at up to ASize (the picture view); pictureReady follows.
  void RequestPicture(const TyaFindEntry &AEntry, const QSize &ASize);
  // A result of the fetcher: a whole fetch that this cache waits for goes on to its decode.
  void FetchDone(const TyaPreviewResult &AResult);
  // A preview was asked for a file this cache waits on, and came.
  void EntryChanged(const TyaFindEntry &AEntry);
  // Forgets every thumbnail and every request; decodes still running report to nobody.
  void Clear();
  int Waiting() const { return FWaiting.size(); }

signals:
  // A thumbnail (or the icon that stands for it) is ready for AUrl.
  void thumbnailReady(const QString &AUrl);
  // The picture asked by RequestPicture; null when it cannot be shown.
  void pictureReady(const QString &AUrl, const QImage &AImage);

private:
  // What a request waits for.
  enum TyaWait : quint8 { ywPreview, ywWhole, ywDecode };
  struct TyaRequest {
    TyaWait Wait = ywPreview;
    QString Referer;
    QSize Picture; // valid: a request of the picture view
  };
  // Takes AEntry's requests a step further: decode what is kept whole, hurry a preview that is
  // still waiting, fetch a picture whole, or give up.
  void Advance(const TyaFindEntry &AEntry);
  void StartDecode(const QString &AUrl, const QSize &ASize, bool APicture);
  void Decoded(const QString &AUrl, const QImage &AImage, bool APicture);
  void Fail(const QString &AUrl, bool APicture);

  TyaPreviewFetcher &FFetcher;
  std::unique_ptr<QThreadPool> FPool;
  QSize FSize{128, 128};
  qint64 FMaxFetchBytes = qint64(32) * 1024 * 1024;
  QCache<QString, QPixmap> FCache; // cost in KiB
  QSet<QString> FFailed;
  QHash<QString, TyaRequest> FWaiting;        // thumbnails
  QHash<QString, TyaRequest> FWaitingPicture; // the picture view
  // Decodes of an earlier Clear report to nobody.
  quint64 FGeneration = 0;
  int FNextPriority = 0;
  std::shared_ptr<char> FAlive = std::make_shared<char>();
};
