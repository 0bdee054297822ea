/*
 * Keeps one row per found file and feeds it to the views, with a filter and sort layer on top. A
 * preview result is written into its row at once, but views hear of it through a timer that merges
 * the changes into one range. After that range is announced, previewsChanged lets the filter model
 * decide whether to run its filter again. Both classes lean on rows only being appended until
 * Clear: the URL index, pending range and order found all use row numbers. The selection is never
 * stored; it is worked out from the check marks and the rows that pass the filter.
 */
#include "app/uReviewModel.h"

#include "Lib/Download/yPreviewFetch.h"
#include "Lib/platform/yLangStr.h"
#include "app/uThumbnails.h"

#include <QLocale>
#include <QTimer>
#include <QUrl>

namespace {

// Used by both the row refresh and the filter's rerun, so a change here slows or quickens the two
// together.
constexpr int cFlushMs = 100;

// The last part of the URL's path, percent-decoded. A URL whose path ends in a slash has no such
// part and is shown whole, so the cell is not blank.
QString FileName(const QString &AUrl) {
  const QString name = QUrl(AUrl).fileName(QUrl::FullyDecoded);
  return name.isEmpty() ? AUrl : name;
}

// A negative size means unknown and gives an empty text, while 0 is a known size. 1536 bytes
// become 1.5 kB, with the decimal sign of the locale.
QString SizeText(const TyaFindEntry &AEntry) {
  return AEntry.Size >= 0 ? QLocale().formattedDataSize(AEntry.Size, 1, QLocale::DataSizeTraditionalFormat) : QString();
}

QString PixelsText(const TyaFindEntry &AEntry) {
  return AEntry.Header.HasSize() ? QStringLiteral("%1 \u00d7 %2").arg(AEntry.Header.Width).arg(AEntry.Header.Height)
                                 : QString();
}

// Drops the extension's first character, so ".jpg" becomes "JPG". Without an extension the format
// read from the image header names the type.
QString TypeText(const TyaFindEntry &AEntry) {
  return AEntry.Ext.isEmpty() ? ImageFormatName(AEntry.Header.Format) : AEntry.Ext.mid(1).toUpper();
}

} // namespace

TyaReviewModel::TyaReviewModel(QObject *AParent) : QAbstractTableModel(AParent), FFlushTimer(new QTimer(this)) {
  FFlushTimer->setSingleShot(true);
  FFlushTimer->setInterval(cFlushMs);
  connect(FFlushTimer, &QTimer::timeout, this, &TyaReviewModel::FlushChanges);
  Retranslate();
}

TyaReviewModel::~TyaReviewModel() = default;

// The former source is disconnected first, or its thumbnailReady would still reach this model.
// Null detaches the model; the caller does this before deleting the source.
void TyaReviewModel::SetThumbnails(TyaThumbnails *AValue) {
  if (FThumbnails)
    disconnect(FThumbnails, nullptr, this, nullptr);
  FThumbnails = AValue;
  if (FThumbnails)
    connect(FThumbnails, &TyaThumbnails::thumbnailReady, this, &TyaReviewModel::ThumbnailReady);
}

void TyaReviewModel::Clear() {
  beginResetModel();
  FRows.clear();
  FRowOfUrl.clear();
  FPreviewed = 0;
  // A range left pending would make the next flush announce rows that are gone.
  FChangedFirst = FChangedLast = -1;
  FFlushTimer->stop();
  endResetModel();
  emit checksChanged();
}

// New rows go at the end and start checked. The key is the case-folded URL, so two URLs that
// differ only in case count as one file and the second is refused, as is a blank URL.
bool TyaReviewModel::AddFile(const TyaFoundFile &AFile) {
  const QString key = AFile.Url.toCaseFolded();
  if (AFile.Url.trimmed().isEmpty() || FRowOfUrl.contains(key))
    return false;
  const int row = FRows.size();
  beginInsertRows(QModelIndex(), row, row);
  FRows.append({TyaFindEntry(AFile), true});
  FRowOfUrl.insert(key, row);
  // No checksChanged: the selection's sum runs over every row, and a page's thousands of files
  // arrive one by one; the pane refreshes it once per batch on rowsInserted.
  endInsertRows();
  return true;
}

// The pointer leads into the row list: use it at once, since adding a file or Clear may invalidate
// it.
const TyaFindEntry *TyaReviewModel::EntryOfUrl(const QString &AUrl) const {
  const int row = RowOfUrl(AUrl);
  return row >= 0 ? &FRows.at(row).Entry : nullptr;
}

void TyaReviewModel::ApplyPreview(const TyaPreviewResult &AResult) {
  // A result can arrive for a URL that has no row, for instance after Clear, and is dropped.
  const int row = RowOfUrl(AResult.Url);
  if (row < 0)
    return;
  TyaFindEntry &entry = FRows[row].Entry;
  // Looks at the state before the result is applied, so a file is counted once, on leaving the
  // waiting state. Results of whole fetches are not counted.
  if (entry.Preview == ypsWaiting && !AResult.Whole)
    ++FPreviewed;
  entry.ApplyPreview(AResult);
  if (FThumbnails) {
    FThumbnails->FetchDone(AResult);
    FThumbnails->EntryChanged(entry);
  }
  // Widens one range instead of keeping a list: changes in rows 3 and 90 are announced as 3 to 90,
  // including the unchanged rows between.
  FChangedFirst = FChangedFirst < 0 ? row : qMin(FChangedFirst, row);
  FChangedLast = qMax(FChangedLast, row);
  // A running timer is not restarted; otherwise a steady stream of results would put the refresh
  // off until it ended.
  if (!FFlushTimer->isActive())
    FFlushTimer->start();
}

void TyaReviewModel::FlushChanges() {
  if (FChangedFirst < 0)
    return;
  const int first = FChangedFirst, last = FChangedLast;
  // Cleared before the signals go out, so that a change made by a connected slot opens a new range
  // instead of being lost.
  FChangedFirst = FChangedLast = -1;
  emit dataChanged(index(first, 0), index(last, yrcCount - 1));
  emit previewsChanged();
}

// Only the card cell shows a thumbnail, so only its decoration is announced; no sizes or checks
// have changed.
void TyaReviewModel::ThumbnailReady(const QString &AUrl) {
  const int row = RowOfUrl(AUrl);
  if (row >= 0)
    emit dataChanged(index(row, yrcCard), index(row, yrcCard), {Qt::DecorationRole});
}

// ARows are rows of this model, not of the filter model. Rows out of range or already in the
// wanted state are skipped, and when none is left no signal is sent. Otherwise one dataChanged
// spans the first to the last changed row.
void TyaReviewModel::SetChecked(const QList<int> &ARows, bool AValue) {
  int first = -1, last = -1;
  for (const int row : ARows) {
    if (row < 0 || row >= FRows.size() || FRows[row].Checked == AValue)
      continue;
    FRows[row].Checked = AValue;
    first = first < 0 ? row : qMin(first, row);
    last = qMax(last, row);
  }
  if (first < 0)
    return;
  emit dataChanged(index(first, 0), index(last, yrcCount - 1), {Qt::CheckStateRole});
  emit checksChanged();
}

bool TyaReviewModel::IsRow(const QModelIndex &AIndex) const {
  return AIndex.isValid() && AIndex.model() == this && AIndex.row() < FRows.size() && AIndex.column() < yrcCount;
}

int TyaReviewModel::rowCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : FRows.size(); }

int TyaReviewModel::columnCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : yrcCount; }

// The line break is there even when no facts are known, because the grid's delegate splits the
// text at it: name first, then for example "800 × 600, 1.5 kB".
QString TyaReviewModel::Caption(const TyaFindEntry &AEntry) const {
  QStringList facts;
  if (!PixelsText(AEntry).isEmpty())
    facts << PixelsText(AEntry);
  if (!SizeText(AEntry).isEmpty())
    facts << SizeText(AEntry);
  return FileName(AEntry.File.Url) + QLatin1Char('\n') + facts.join(QStringLiteral(", "));
}

QVariant TyaReviewModel::data(const QModelIndex &AIndex, int ARole) const {
  if (!IsRow(AIndex))
    return QVariant();
  const TyaRow &row = FRows.at(AIndex.row());
  const TyaFindEntry &entry = row.Entry;
  const int column = AIndex.column();
  switch (ARole) {
  case Qt::DisplayRole:
    switch (column) {
    case yrcName:
      return FileName(entry.File.Url);
    case yrcType:
      return TypeText(entry);
    case yrcSize:
      return SizeText(entry);
    case yrcPixels:
      return PixelsText(entry);
    case yrcPage:
      return entry.File.Referer;
    case yrcTitle:
      return entry.File.LinkTitle.isEmpty() ? entry.File.Title : entry.File.LinkTitle;
    case yrcCard:
      return Caption(entry);
    }
    break;
  // Sizes and pixels sort as numbers, since as text "10 kB" would come before "9 kB". An unknown
  // size is negative and sorts below 0.
  case cReviewSortRole:
    switch (column) {
    case yrcSize:
      return entry.Size;
    case yrcPixels:
      // Widened before multiplying: 50000 × 50000 is 2,500,000,000, more than a 32-bit int holds.
      return qint64(entry.Header.Width) * entry.Header.Height;
    case yrcCard:
      // Sorting by the card column gives the order found.
      return AIndex.row();
    default:
      return data(AIndex, Qt::DisplayRole).toString().toCaseFolded();
    }
  case cReviewUrlRole:
    return entry.File.Url;
  case Qt::CheckStateRole:
    // The name column of the table and the card of the grid show the same mark, so a toggle in one
    // view appears in the other.
    if (column == yrcName || column == yrcCard)
      return row.Checked ? Qt::Checked : Qt::Unchecked;
    break;
  case Qt::DecorationRole:
    if (column == yrcName)
      return FileTypeIcon(entry.Ext);
    if (column == yrcCard && FThumbnails) {
      // Asked only for the cells being painted: a thumbnail is made for what is on screen.
      const QPixmap thumbnail = FThumbnails->Thumbnail(entry);
      if (!thumbnail.isNull())
        return thumbnail;
    }
    break;
  case Qt::ToolTipRole:
    return entry.Error.isEmpty() ? entry.File.Url : entry.File.Url + QLatin1Char('\n') + entry.Error;
  case Qt::TextAlignmentRole:
    if (column == yrcSize || column == yrcPixels)
      return int(Qt::AlignRight | Qt::AlignVCenter);
    break;
  default:
    break;
  }
  return QVariant();
}

bool TyaReviewModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) {
  if (ARole != Qt::CheckStateRole || !IsRow(AIndex))
    return false;
  // SetChecked sends the signals. A value other than Checked unchecks the row.
  SetChecked({AIndex.row()}, AValue.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

Qt::ItemFlags TyaReviewModel::flags(const QModelIndex &AIndex) const {
  if (!IsRow(AIndex))
    return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (AIndex.column() == yrcName || AIndex.column() == yrcCard)
    flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TyaReviewModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < FHeaders.size())
    return FHeaders.at(ASection);
  return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
}

void TyaReviewModel::Retranslate() {
  // The order must be that of TyaReviewColumn, because headerData uses the column number as the
  // index.
  FHeaders = {GetLangStr(QStringLiteral("rsReviewName"), QStringLiteral("Name")),
              GetLangStr(QStringLiteral("rsReviewType"), QStringLiteral("Type")),
              GetLangStr(QStringLiteral("rsReviewSize"), QStringLiteral("Size")),
              GetLangStr(QStringLiteral("rsReviewPixels"), QStringLiteral("Width × height")),
              GetLangStr(QStringLiteral("rsReviewPage"), QStringLiteral("Page")),
              GetLangStr(QStringLiteral("rsReviewTitle"), QStringLiteral("Title")),
              GetLangStr(QStringLiteral("rsReviewThumbnail"), QStringLiteral("Thumbnail"))};
  emit headerDataChanged(Qt::Horizontal, 0, yrcCount - 1);
}

// ---------------------------------------------------------------------------------------------

TyaReviewFilterModel::TyaReviewFilterModel(TyaReviewModel &AModel, QObject *AParent)
    : QSortFilterProxyModel(AParent), FModel(AModel), FRefilterTimer(new QTimer(this)) {
  setSourceModel(&AModel);
  setSortRole(cReviewSortRole);
  // Sizes that arrive may choose or drop any file, and a thumbnail goes once its picture comes
  // or passes: the whole filter is run again, at most ten times a second.
  FRefilterTimer->setSingleShot(true);
  FRefilterTimer->setInterval(cFlushMs);
  connect(FRefilterTimer, &QTimer::timeout, this, &TyaReviewFilterModel::invalidateFilter);
  // Does nothing for a filter that depends on neither previews nor other files; there the base
  // class's own handling of new rows is enough.
  const auto refilterSoon = [this] {
    if ((FFilter.NeedsPreview() || FFilter.SkipThumbnails) && !FRefilterTimer->isActive())
      FRefilterTimer->start();
  };
  connect(&AModel, &TyaReviewModel::previewsChanged, this, refilterSoon);
  connect(&AModel, &QAbstractItemModel::rowsInserted, this, refilterSoon);
}

void TyaReviewFilterModel::SetFilter(const TyaFindFilter &AValue) {
  FFilter = AValue;
  // The full run below covers whatever a waiting rerun would have done.
  FRefilterTimer->stop();
  invalidateFilter();
}

// AIndex must be a valid index of this model: an invalid one maps to row -1, which Entry does not
// check.
const TyaFindEntry &TyaReviewFilterModel::EntryAt(const QModelIndex &AIndex) const {
  return FModel.Entry(mapToSource(AIndex).row());
}

bool TyaReviewFilterModel::filterAcceptsRow(int ASourceRow, const QModelIndex &) const {
  // The lookup searches all found files, hidden ones included, so the filter can judge a file by
  // another one.
  return FFilter.Passes(FModel.Entry(ASourceRow), [this](const QString &AUrl) { return FModel.EntryOfUrl(AUrl); });
}

TyaReviewFilterModel::TyaSelection TyaReviewFilterModel::Selection() const {
  TyaSelection selection;
  // Counts through this model's rows, so checked files hidden by the filter are left out. Files of
  // unknown size are counted apart and add nothing to Bytes.
  for (int i = 0; i < rowCount(); ++i) {
    const int row = mapToSource(index(i, 0)).row();
    if (!FModel.Checked(row))
      continue;
    ++selection.Files;
    const qint64 size = FModel.Entry(row).Size;
    if (size >= 0)
      selection.Bytes += size;
    else
      ++selection.UnknownSize;
  }
  return selection;
}

void TyaReviewFilterModel::CheckShown(TyaCheckAction AAction) {
  // The rows are gathered before any is changed, so each is judged by its old mark and the mapping
  // cannot shift during the loop. Inverting with row 1 checked and row 2 not puts 2 in on and 1 in
  // off.
  QList<int> on, off;
  for (int i = 0; i < rowCount(); ++i) {
    const int row = mapToSource(index(i, 0)).row();
    const bool checked = AAction == ycaAll || (AAction == ycaInvert && !FModel.Checked(row));
    (checked ? on : off) << row;
  }
  FModel.SetChecked(on, true);
  FModel.SetChecked(off, false);
}

QList<TyaFoundFile> TyaReviewFilterModel::SelectedFiles() const {
  QList<int> rows;
  for (int i = 0; i < rowCount(); ++i) {
    const int row = mapToSource(index(i, 0)).row();
    if (FModel.Checked(row))
      rows << row;
  }
  // The loop follows the sort order on screen; sorting the source rows restores the order found,
  // so 7, 2, 5 becomes 2, 5, 7.
  std::sort(rows.begin(), rows.end());
  QList<TyaFoundFile> files;
  for (const int row : rows)
    files << FModel.Entry(row).File;
  return files;
}
