#pragma once
// The found files of a Find run as a table for the review pane: one row per file, in the order
// found, with its check box, what its preview told (size, pixel size) and, in the grid's column,
// its thumbnail. TyaReviewFilterModel above it shows the files the pane's filter chooses; the
// files selected for download are those checked and shown. Previews arrive often: their rows are
// refreshed together, at most ten times a second. Main thread only.

#include "Lib/Download/yFindFilter.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>

class QTimer;
class TyaThumbnails;
struct TyaPreviewResult;

enum TyaReviewColumn : int {
  yrcName,
  yrcType,
  yrcSize,
  yrcPixels,
  yrcPage,
  yrcTitle,
  // The thumbnail grid's cell: thumbnail, name, pixel size and size, check box.
  yrcCard,
  yrcCount
};

// Sort keys of the columns (numbers for size and pixels).
constexpr int cReviewSortRole = Qt::UserRole;
constexpr int cReviewUrlRole = Qt::UserRole + 1;

class TyaReviewModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TyaReviewModel(QObject *AParent = nullptr);
  ~TyaReviewModel() override;

  // Where the grid's thumbnails come from; none: the type's icon.
  void SetThumbnails(TyaThumbnails *AValue);
  void Clear();
  // Appends a found file, checked; false for a URL already there (ignoring case).
  bool AddFile(const TyaFoundFile &AFile);
  // Takes a preview's or whole fetch's result into its file's row.
  void ApplyPreview(const TyaPreviewResult &AResult);
  const TyaFindEntry &Entry(int ARow) const { return FRows.at(ARow).Entry; }
  // The entry of AUrl (ignoring case), or null.
  const TyaFindEntry *EntryOfUrl(const QString &AUrl) const;
  int RowOfUrl(const QString &AUrl) const { return FRowOfUrl.value(AUrl.toCaseFolded(), -1); }
  bool Checked(int ARow) const { return FRows.at(ARow).Checked; }
  void SetChecked(const QList<int> &ARows, bool AValue);
  // Files whose preview has come (or failed).
  int PreviewedCount() const { return FPreviewed; }

  int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

  // The column captions in the current language.
  void Retranslate();

signals:
  // Check boxes changed (by the user or SetChecked).
  void checksChanged();
  // A batch of previews changed sizes and pixel sizes (at most ten times a second).
  void previewsChanged();

private:
  struct TyaRow {
    TyaFindEntry Entry;
    bool Checked = true;
  };
  bool IsRow(const QModelIndex &AIndex) const;
  void FlushChanges();
  void ThumbnailReady(const QString &AUrl);
  QString Caption(const TyaFindEntry &AEntry) const;

  QList<TyaRow> FRows;
  QHash<QString, int> FRowOfUrl; // by case-folded URL
  TyaThumbnails *FThumbnails = nullptr;
  int FPreviewed = 0;
  int FChangedFirst = -1;
  int FChangedLast = -1;
  QTimer *FFlushTimer;
  QStringList FHeaders;
};

// The files the pane's filter chooses, sortable by any column.
class TyaReviewFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
public:
  // What is selected: checked and shown.
  struct TyaSelection {
    int Files = 0;
    qint64 Bytes = 0;
    // Selected files whose size is not known (yet).
    int UnknownSize = 0;
  };
  enum TyaCheckAction : quint8 { ycaAll, ycaNone, ycaInvert };

  explicit TyaReviewFilterModel(TyaReviewModel &AModel, QObject *AParent = nullptr);

  const TyaFindFilter &Filter() const { return FFilter; }
  void SetFilter(const TyaFindFilter &AValue);
  TyaReviewModel &Review() const { return FModel; }
  // The file of a row of this model.
  const TyaFindEntry &EntryAt(const QModelIndex &AIndex) const;

  TyaSelection Selection() const;
  // Checks, unchecks or inverts the shown files; hidden ones keep their check.
  void CheckShown(TyaCheckAction AAction);
  // The selected files in the order found.
  QList<TyaFoundFile> SelectedFiles() const;

protected:
  bool filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const override;

private:
  TyaReviewModel &FModel;
  TyaFindFilter FFilter;
  QTimer *FRefilterTimer;
};
