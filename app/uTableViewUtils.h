#pragma once
// The download list on screen: a table model over the download controller's items (rows follow
// the items by identity through the controller's bridge; nothing is copied into cells), the
// delegate that draws the progress column through the style (so skins apply), the table view
// with its empty-list text, and the grid helper that turns the list's text lines into items and
// items back into lines. Main thread only.

#include "Lib/Download/yEngineBridge.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <functional>

// Columns of the download list, in order.
enum TyaDownloadColumn : int { ydcStatus, ydcUrl, ydcFileSize, ydcReferer, ydcProgress, ydcColumnCount };

// Separates the title from the referer in the referer field of a list line.
extern const QString cRefererTitleSign;

// The referer field of an ".edl" line: AReferer, then cRefererTitleSign and ATitle when there is a
// title. The title is escaped ("&", "<", CR and LF as "&amp;", "&lt;", "&#13;", "&#10;") so
// that no title can end its value or its line; SplitEdlRefererField reads it back.
QString EdlRefererField(const QString &AReferer, const QString &ATitle);
void SplitEdlRefererField(const QString &AField, QString &AReferer, QString &ATitle);

// The icon of an item state (0 to 5): the desktop theme's icon where a standard name fits, the
// program's own drawing otherwise.
QIcon StateIcon(TyaPersistentState AState);
// The translated name of an item state.
QString StateText(TyaPersistentState AState);
// A time in seconds as "m:ss", or "h:mm:ss" from an hour on.
QString FormatSeconds(qint64 ASeconds);

class TyaDownloadListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // Raw values for sorting and for the list's text lines.
  static constexpr int ValueRole = Qt::UserRole + 1;
  // Percent done (0 to 100) of a running download of known size, -1 otherwise.
  static constexpr int PercentRole = Qt::UserRole + 2;

  explicit TyaDownloadListModel(TyaDownloadBridge &ABridge, QObject *AParent = nullptr);

  int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

  TyaDownloadItem *Item(int ARow) const { return FRows.value(ARow); }
  // Row of AItem, -1 when the list does not hold it.
  int RowOf(const TyaDownloadItem *AItem) const { return FRowOf.value(AItem, -1); }
  // The text of a cell as the list's lines hold it (status and size as integers).
  QString CellText(int ARow, int AColumn) const;
  // The header texts follow the language.
  void RetranslateUi();

private:
  void ItemAdded(TyaDownloadItem *AItem, int AIndex);
  void ItemAboutToBeRemoved(TyaDownloadItem *AItem);
  void ItemChanged(TyaDownloadItem *AItem);
  void ProgressChanged(const QList<TyaDownloadItem *> &AItems);
  void FlushProgress();
  void Reload();
  void Reindex(int AFromRow);
  QString ProgressText(const TyaDownloadItem &AItem) const;

  TyaDownloadBridge &FBridge;
  QList<TyaDownloadItem *> FRows;
  QHash<const TyaDownloadItem *, int> FRowOf;
  QSet<TyaDownloadItem *> FProgressDirty;
  QTimer FRefreshTimer;
};

// Draws the progress column as a progress bar with its text while a download runs, as text
// otherwise. The bar is painted by the style of a hidden progress bar in the view, so style
// sheet rules for QProgressBar (and #downloadProgressBar) reach it.
class TyaProgressDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TyaProgressDelegate(QWidget *AView);
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

private:
  QPointer<QProgressBar> FBar;
};

// The table view of the list: says so when the list is empty.
class TyaDownloadTableView : public QTableView {
  Q_OBJECT
public:
  explicit TyaDownloadTableView(QWidget *AParent = nullptr);
  void SetEmptyText(const QString &AValue);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString FEmptyText;
};

// Works on one table view of the list (never none): sets the view up, reads and writes the list's
// text lines ("<>" between the values: status, URL, file size, referer field) and maps the
// view's selection to rows of the list. An appended line becomes an item through OnAfterAppend.
class TyaGridTableViewHelper {
public:
  using TyaAppendEvent = std::function<void(const QStringList &AValues)>;

  TyaGridTableViewHelper(QTableView *ATableView, TyaDownloadListModel *AModel);
  virtual ~TyaGridTableViewHelper() = default;

  virtual void SetupView();
  // Status and file size hold integers.
  virtual bool IsIntegerItem(int AItemIndex) const;
  virtual QString GetSeparator() const { return QStringLiteral("<>"); }

  // A line empty after trimming adds nothing; values beyond the columns are ignored.
  void AppendRecord(const QString &ALineText);
  // A missing file adds nothing.
  void LoadFromFile(const QString &AFileName);
  // One line per row in list order, CR LF after each; false when the file could not be written
  // (the reason in AReason when given).
  bool SaveToFile(const QString &AFileName, QString *AReason = nullptr) const;
  QString GetRecordLineText(const QStringList &AValues) const { return AValues.join(GetSeparator()); }
  // Appends a line whose column AItemIndex holds AString and the columns before it nothing.
  void AddString(const QString &AString, int AItemIndex);

  int RecordCount() const;
  // List rows of the selected rows, in view order.
  QList<int> GetSelectedRecords() const;

  void SetOnAfterAppend(TyaAppendEvent AValue) { FOnAfterAppend = std::move(AValue); }

private:
  int ToListRow(const QModelIndex &AViewIndex) const;

  QTableView *FTableView;
  TyaDownloadListModel *FModel;
  TyaAppendEvent FOnAfterAppend;
};
