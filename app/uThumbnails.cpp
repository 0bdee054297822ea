/*
 * Requests for thumbnails and for larger pictures wait in two maps keyed by URL, and Advance moves
 * them from preview to whole file to decode. Thumbnail and RequestPicture enter a request;
 * EntryChanged and FetchDone push it on when news of the file arrives. Decodes run in the pool and
 * post their image back to Decoded, so the maps and the cache are touched on the main thread
 * alone. A request that ends in Decoded or Fail leaves its map and is announced by a signal.
 */
#include "app/uThumbnails.h"

#include "Lib/Download/yFindFilter.h"
#include "Lib/Download/yPreviewFetch.h"
#include "Lib/Download/yPreviewStore.h"
#include "Lib/platform/ySync.h"

#include <QApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>
#include <QThreadPool>

namespace {

// A page with a folded corner, marked with the extension, in the colours of the current palette.
QIcon DrawnTypeIcon(const QString &AExt) {
  QPixmap pixmap(96, 96);
  pixmap.fill(Qt::transparent);
  const QPalette palette = QApplication::palette();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPolygonF page({QPointF(18, 6), QPointF(62, 6), QPointF(80, 24), QPointF(80, 90), QPointF(18, 90)});
  painter.setPen(QPen(palette.color(QPalette::Mid), 2));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawPolygon(page);
  painter.drawPolyline(QPolygonF({QPointF(62, 6), QPointF(62, 24), QPointF(80, 24)}));
  QFont font = QApplication::font();
  font.setBold(true);
  // ".pdf" (4 characters with its dot) is drawn at 17 pixels, ".jpeg" at 13 so that it fits the
  // page.
  font.setPixelSize(AExt.size() > 4 ? 13 : 17);
  painter.setFont(font);
  painter.setPen(palette.color(QPalette::Text));
  painter.drawText(QRectF(18, 40, 62, 30), Qt::AlignCenter, AExt.mid(1).toUpper());
  painter.end();
  return QIcon(pixmap);
}

// Qt can decode this type (a plug-in for it is installed).
bool Decodable(const QString &AExt) {
  // Qt lists formats without a dot and in lower case, so AExt must be lower case to match.
  static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
  return AExt.size() > 1 && formats.contains(AExt.mid(1).toLatin1());
}

// The box a picture of ASize is shown in within ABox: scaled down, never up.
QSize Fitted(const QSize &ASize, const QSize &ABox) {
  if (!ASize.isValid() || (ASize.width() <= ABox.width() && ASize.height() <= ABox.height()))
    return ASize;
  // A 4000x10 picture in a 128x128 box would scale to 128x0; the lower bound makes it 128x1.
  return ASize.scaled(ABox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

QIcon FileTypeIcon(const QString &AExt) {
  static QHash<QString, QIcon> icons;
  const auto cached = icons.constFind(AExt);
  if (cached != icons.constEnd())
    return *cached;
  QIcon icon;
  if (!AExt.isEmpty()) {
    // The made-up base name "x" gives the extension something to follow; matching goes by name, so
    // no such file need exist.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + AExt, QMimeDatabase::MatchExtension);
    icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
  }
  if (icon.isNull())
    icon = DrawnTypeIcon(AExt.isEmpty() ? QStringLiteral(".?") : AExt);
  icons.insert(AExt, icon);
  return icon;
}

TyaThumbnails::TyaThumbnails(TyaPreviewFetcher &AFetcher, QObject *AParent)
    : QObject(AParent), FFetcher(AFetcher), FPool(std::make_unique<QThreadPool>()) {
  // Two decodes at a time leave the other core to the window and the transfers.
  FPool->setMaxThreadCount(2);
  SetMaxBytes(qint64(48) * 1024 * 1024);
}

TyaThumbnails::~TyaThumbnails() {
  // Goes first: results already posted may run after this object is gone, and the expired pointer
  // stops them before they touch a member.
  FAlive.reset();
  FPool->clear();
  // Running decodes only read a file and post their result, which now finds nobody.
  FPool->waitForDone();
}

void TyaThumbnails::SetSize(const QSize &AValue) {
  if (AValue == FSize)
    return;
  FSize = AValue;
  // Cached pixmaps were scaled for the old box. FFailed can stay, since type icons are made at the
  // current size on each call.
  FCache.clear();
}

void TyaThumbnails::SetMaxBytes(qint64 AValue) {
  // Costs are in KiB: the default 48 MiB becomes 49152. The lower bound keeps a limit under 1 KiB
  // from becoming 0, the upper one keeps the cast to int from overflowing.
  FCache.setMaxCost(int(qBound(qint64(1), AValue / 1024, qint64(INT_MAX))));
}

QPixmap TyaThumbnails::Thumbnail(const TyaFindEntry &AEntry) {
  const QString &url = AEntry.File.Url;
  if (const QPixmap *pixmap = FCache.object(url))
    return *pixmap;
  if (FFailed.contains(url))
    return FileTypeIcon(AEntry.Ext).pixmap(FSize);
  if (!FWaiting.contains(url)) {
    // Entered before Advance, which looks the request up. Advance may fail at once and emit
    // thumbnailReady inside this call; the null pixmap is still returned, and the next call finds
    // the type icon.
    FWaiting.insert(url, {ywPreview, AEntry.File.Referer, QSize()});
    Advance(AEntry);
  }
  return QPixmap();
}

void TyaThumbnails::RequestPicture(const TyaFindEntry &AEntry, const QSize &ASize) {
  FWaitingPicture.insert(AEntry.File.Url, {ywPreview, AEntry.File.Referer, ASize});
  Advance(AEntry);
}

void TyaThumbnails::EntryChanged(const TyaFindEntry &AEntry) { Advance(AEntry); }

void TyaThumbnails::Advance(const TyaFindEntry &AEntry) {
  const QString &url = AEntry.File.Url;
  bool wholeAsked = false;
  // Thumbnail first, then picture: when the thumbnail already waits for the whole file, the
  // picture joins that fetch and FetchDone serves both.
  for (const bool picture : {false, true}) {
    QHash<QString, TyaRequest> &waiting = picture ? FWaitingPicture : FWaiting;
    const auto request = waiting.find(url);
    if (request == waiting.end())
      continue;
    if (request->Wait == ywWhole) {
      wholeAsked = true;
      continue;
    }
    if (request->Wait == ywDecode)
      continue;
    const QSize size = picture ? request->Picture : FSize;
    if (AEntry.Complete) {
      // Set before StartDecode, which may fail and remove the request, leaving the iterator
      // invalid.
      request->Wait = ywDecode;
      StartDecode(url, size, picture);
    } else if (AEntry.Preview == ypsWaiting) {
      // On screen now: its preview goes before those of the files further down.
      FFetcher.Hurry(url);
    } else if (AEntry.Preview == ypsError || (AEntry.Header.Format == yifUnknown && !Decodable(AEntry.Ext)) ||
               AEntry.Size > FMaxFetchBytes) {
      Fail(url, picture);
    } else {
      request->Wait = ywWhole;
      if (!wholeAsked)
        FFetcher.FetchWhole(url, request->Referer, FMaxFetchBytes);
      wholeAsked = true;
    }
  }
}

void TyaThumbnails::FetchDone(const TyaPreviewResult &AResult) {
  if (!AResult.Whole)
    return;
  for (const bool picture : {false, true}) {
    QHash<QString, TyaRequest> &waiting = picture ? FWaitingPicture : FWaiting;
    const auto request = waiting.find(AResult.Url);
    if (request == waiting.end() || request->Wait != ywWhole)
      continue;
    if (AResult.Complete) {
      request->Wait = ywDecode;
      StartDecode(AResult.Url, picture ? request->Picture : FSize, picture);
    } else {
      Fail(AResult.Url, picture);
    }
  }
}

void TyaThumbnails::StartDecode(const QString &AUrl, const QSize &ASize, bool APicture) {
  const std::optional<TyaStoredFile> stored = PreviewStore().Find(AUrl);
  if (!stored) {
    Fail(AUrl, APicture);
    return;
  }
  // Copied for the worker, so a result can be matched with the Clear count at its start.
  const quint64 generation = FGeneration;
  const std::weak_ptr<char> alive = FAlive;
  const QString fileName = stored->FileName;
  // The latest request first: it is what the user looks at now.
  FPool->start(
      [this, alive, generation, AUrl, fileName, ASize, APicture] {
        QImageReader reader(fileName);
        reader.setAutoTransform(true);
        const QSize size = Fitted(reader.size(), ASize);
        // When the size can't be told from the file, no scaling is set and the picture is decoded
        // as it is.
        if (size.isValid())
          reader.setScaledSize(size);
        const QImage image = reader.read();
        PostToMainThread([this, alive, generation, AUrl, image, APicture] {
          if (!alive.expired() && generation == FGeneration)
            Decoded(AUrl, image, APicture);
        });
      },
      ++FNextPriority);
}

void TyaThumbnails::Decoded(const QString &AUrl, const QImage &AImage, bool APicture) {
  // Larger pictures are not cached. A null image is passed on as it is, which is how pictureReady
  // reports failure.
  if (APicture) {
    if (FWaitingPicture.remove(AUrl) > 0)
      emit pictureReady(AUrl, AImage);
    return;
  }
  if (AImage.isNull()) {
    Fail(AUrl, false);
    return;
  }
  FWaiting.remove(AUrl);
  auto *pixmap = new QPixmap(QPixmap::fromImage(AImage));
  // A 128x128 image at 4 bytes a pixel costs 64, so 768 of them fill the default limit. The cache
  // owns the pixmap and may delete it during insert, so it must not be used afterwards.
  FCache.insert(AUrl, pixmap, qMax(1, int(AImage.sizeInBytes() / 1024)));
  emit thumbnailReady(AUrl);
}

void TyaThumbnails::Fail(const QString &AUrl, bool APicture) {
  if (APicture) {
    FWaitingPicture.remove(AUrl);
    emit pictureReady(AUrl, QImage());
    return;
  }
  FWaiting.remove(AUrl);
  // Remembered until Clear, so a failed file is not fetched or decoded again at each repaint.
  FFailed.insert(AUrl);
  emit thumbnailReady(AUrl);
}

void TyaThumbnails::Clear() {
  // Makes results of running decodes stale without waiting for them. Queued decodes are dropped
  // and will never report, so both maps must be emptied too or their URLs would wait forever.
  ++FGeneration;
  FPool->clear();
  FCache.clear();
  FFailed.clear();
  FWaiting.clear();
  FWaitingPicture.clear();
}
