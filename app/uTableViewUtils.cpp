#include "app/uTableViewUtils.h"

#include "Lib/UI/yPlainText.h"
#include "Lib/platform/yAssert.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yStringList.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyleOptionProgressBar>

#include <algorithm>

// Resources of a static library are registered by name from code that is linked in.
static void InitStateIcons() { Q_INIT_RESOURCE(states); }

const QString cRefererTitleSign = QStringLiteral("[RefererTitle]=");

QString FormatSeconds(qint64 ASeconds) {
  const qint64 hours = ASeconds / 3600;
  const qint64 minutes = ASeconds / 60 % 60;
  const QString seconds = QStringLiteral("%1").arg(ASeconds % 60, 2, 10, QLatin1Char('0'));
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds);
  return QStringLiteral("%1:%2").arg(minutes).arg(seconds);
}

namespace {
// The escapes of a title in an ".edl" line, in the order they are written.
const std::pair<QLatin1String, QLatin1String> cTitleEscapes[] = {{QLatin1String("&"), QLatin1String("&amp;")},
                                                                 {QLatin1String("<"), QLatin1String("&lt;")},
                                                                 {QLatin1String("\r"), QLatin1String("&#13;")},
                                                                 {QLatin1String("\n"), QLatin1String("&#10;")}};

QString RefererField(const TyaDownloadItem &AItem) {
  return AItem.TagText().isEmpty() ? AItem.Referer() : AItem.Referer() + cRefererTitleSign + AItem.TagText();
}

// Percent done of a running download of known size, -1 otherwise.
int PercentDone(const TyaDownloadItem &AItem) {
  if (AItem.State() != ypsStarting || AItem.FileSize() <= 0)
    return -1;
  return int(std::clamp<qint64>((AItem.KeptBytes() + AItem.DoneBytes()) * 100 / AItem.FileSize(), 0, 100));
}

QString FailureText(const TyaDownloadItem &AItem) {
  return AItem.ErrorMsg().trimmed().isEmpty() ? StateText(ypsFailed) : AItem.ErrorMsg().trimmed();
}

// What an ended download keeps for its next attempt ("43%"); empty when nothing.
QString KeptPercent(const TyaDownloadItem &AItem) {
  if (AItem.KeptBytes() <= 0 || AItem.FileSize() <= 0)
    return QString();
  return QString::number(std::clamp<qint64>(AItem.KeptBytes() * 100 / AItem.FileSize(), 0, 99)) + QLatin1Char('%');
}

// A stopped item (taken out of the queue, or its download stopped) that keeps part of its file.
QString StoppedKeptText(const TyaDownloadItem &AItem) {
  const QString kept = KeptPercent(AItem);
  if (kept.isEmpty())
    return QString();
  const bool stopped =
      AItem.State() == ypsNone ||
      AItem.ErrorMsg() == GetLangStr(QStringLiteral("rsDownloadStopped"), QStringLiteral("The download was stopped"));
  if (stopped)
    return FormatLangStr(GetLangStr(QStringLiteral("rsProgressStoppedKept"), QStringLiteral("stopped, %s kept")),
                         {kept});
  return FormatLangStr(GetLangStr(QStringLiteral("rsProgressFailedKept"), QStringLiteral("%s; %s kept")),
                       {FailureText(AItem), kept});
}
} // namespace

QString EdlRefererField(const QString &AReferer, const QString &ATitle) {
  if (ATitle.isEmpty())
    return AReferer;
  QString title = ATitle;
  for (const auto &[plain, escaped] : cTitleEscapes)
    title.replace(plain, escaped);
  return AReferer + cRefererTitleSign + title;
}

void SplitEdlRefererField(const QString &AField, QString &AReferer, QString &ATitle) {
  const int sign = AField.indexOf(cRefererTitleSign);
  AReferer = sign < 0 ? AField : AField.left(sign);
  ATitle.clear();
  if (sign < 0)
    return;
  const QStringView title = QStringView(AField).mid(sign + cRefererTitleSign.size());
  // One pass from the left, so that an escaped "&" never starts another escape.
  for (qsizetype i = 0; i < title.size();) {
    bool escaped = false;
    for (const auto &[plain, escape] : cTitleEscapes)
      if (title.mid(i).startsWith(escape)) {
        ATitle += plain;
        i += escape.size();
        escaped = true;
        break;
      }
    if (!escaped)
      ATitle += title.at(i++);
  }
}

QIcon StateIcon(TyaPersistentState AState) {
  struct TyaStateIconName {
    const char *Theme; // freedesktop name, empty where none fits
    const char *Own;
  };
  static const TyaStateIconName names[] = {
      {"", "state-none"},
      {"appointment-soon", "state-pending"},
      {"go-down", "state-starting"},
      {"emblem-default", "state-finished"},
      {"dialog-error", "state-failed"},
      {"media-playback-pause", "state-paused"},
  };
  static QHash<int, QIcon> cache;
  const int state = qBound(0, int(AState), 5);
  auto it = cache.constFind(state);
  if (it != cache.constEnd())
    return it.value();
  InitStateIcons();
  const QIcon own(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(names[state].Own)));
  const QString theme = QLatin1String(names[state].Theme);
  const QIcon icon = theme.isEmpty() ? own : QIcon::fromTheme(theme, own);
  cache.insert(state, icon);
  return icon;
}

QString StateText(TyaPersistentState AState) {
  switch (AState) {
  case ypsNone:
    return GetLangStr(QStringLiteral("rsStateNone"), QStringLiteral("Stopped"));
  case ypsPending:
    return GetLangStr(QStringLiteral("rsStatePending"), QStringLiteral("Queued"));
  case ypsStarting:
    return GetLangStr(QStringLiteral("rsStateStarting"), QStringLiteral("Downloading"));
  case ypsFinished:
    return GetLangStr(QStringLiteral("rsStateFinished"), QStringLiteral("Done"));
  case ypsFailed:
    return GetLangStr(QStringLiteral("rsStateFailed"), QStringLiteral("Failed"));
  case ypsPaused:
    return GetLangStr(QStringLiteral("rsStatePaused"), QStringLiteral("Paused"));
  }
  return QString();
}

// ---------------------------------------------------------------------------------------------

TyaDownloadListModel::TyaDownloadListModel(TyaDownloadBridge &ABridge, QObject *AParent)
    : QAbstractTableModel(AParent), FBridge(ABridge) {
  // Progress texts reach the view at most five times a second.
  FRefreshTimer.setSingleShot(true);
  FRefreshTimer.setInterval(200);
  connect(&FRefreshTimer, &QTimer::timeout, this, &TyaDownloadListModel::FlushProgress);
  connect(&FBridge, &TyaDownloadBridge::itemAdded, this, &TyaDownloadListModel::ItemAdded);
  connect(&FBridge, &TyaDownloadBridge::itemAboutToBeRemoved, this, &TyaDownloadListModel::ItemAboutToBeRemoved);
  connect(&FBridge, &TyaDownloadBridge::itemsAboutToBeReset, this, [this] {
    beginResetModel();
    FRows.clear();
    FRowOf.clear();
    FProgressDirty.clear();
  });
  connect(&FBridge, &TyaDownloadBridge::itemsReset, this, &TyaDownloadListModel::endResetModel);
  connect(&FBridge, &TyaDownloadBridge::itemChanged, this, &TyaDownloadListModel::ItemChanged);
  connect(&FBridge, &TyaDownloadBridge::progressChanged, this, &TyaDownloadListModel::ProgressChanged);
  Reload();
}

void TyaDownloadListModel::Reload() {
  beginResetModel();
  FRows.clear();
  const TyaDownloadItems &items = FBridge.Controller().Helper().Items();
  for (int i = 0; i < items.Count(); ++i)
    FRows.append(items.Items(i));
  FRowOf.clear();
  Reindex(0);
  endResetModel();
}

void TyaDownloadListModel::Reindex(int AFromRow) {
  for (int row = AFromRow; row < FRows.size(); ++row)
    FRowOf.insert(FRows.at(row), row);
}

void TyaDownloadListModel::ItemAdded(TyaDownloadItem *AItem, int AIndex) {
  if (FRowOf.contains(AItem))
    return;
  const int row = AIndex >= 0 && AIndex <= FRows.size() ? AIndex : int(FRows.size());
  beginInsertRows(QModelIndex(), row, row);
  FRows.insert(row, AItem);
  Reindex(row);
  endInsertRows();
}

void TyaDownloadListModel::ItemAboutToBeRemoved(TyaDownloadItem *AItem) {
  const int row = RowOf(AItem);
  if (row < 0)
    return;
  beginRemoveRows(QModelIndex(), row, row);
  FRows.removeAt(row);
  FRowOf.remove(AItem);
  FProgressDirty.remove(AItem);
  Reindex(row);
  endRemoveRows();
}

void TyaDownloadListModel::ItemChanged(TyaDownloadItem *AItem) {
  const int row = RowOf(AItem);
  if (row < 0)
    return;
  FProgressDirty.remove(AItem);
  emit dataChanged(index(row, 0), index(row, ydcColumnCount - 1));
}

void TyaDownloadListModel::ProgressChanged(const QList<TyaDownloadItem *> &AItems) {
  for (TyaDownloadItem *item : AItems)
    if (FRowOf.contains(item))
      FProgressDirty.insert(item);
  if (!FProgressDirty.isEmpty() && !FRefreshTimer.isActive())
    FRefreshTimer.start();
}

void TyaDownloadListModel::FlushProgress() {
  if (FProgressDirty.isEmpty())
    return;
  int first = int(FRows.size());
  int last = -1;
  for (TyaDownloadItem *item : std::as_const(FProgressDirty)) {
    const int row = RowOf(item);
    first = qMin(first, row);
    last = qMax(last, row);
  }
  FProgressDirty.clear();
  if (last >= 0)
    emit dataChanged(index(first, ydcProgress), index(last, ydcProgress), {Qt::DisplayRole, PercentRole});
}

int TyaDownloadListModel::rowCount(const QModelIndex &AParent) const {
  return AParent.isValid() ? 0 : int(FRows.size());
}

int TyaDownloadListModel::columnCount(const QModelIndex &AParent) const {
  return AParent.isValid() ? 0 : ydcColumnCount;
}

QString TyaDownloadListModel::CellText(int ARow, int AColumn) const {
  const TyaDownloadItem *item = Item(ARow);
  if (!item)
    return QString();
  switch (AColumn) {
  case ydcStatus:
    return QString::number(int(item->State()));
  case ydcUrl:
    return item->Url();
  case ydcFileSize:
    return QString::number(item->FileSize());
  case ydcReferer:
    return RefererField(*item);
  default:
    return QString();
  }
}

QString TyaDownloadListModel::ProgressText(const TyaDownloadItem &AItem) const {
  switch (AItem.State()) {
  case ypsStarting: {
    const QString speed = FormatFileSize(AItem.Speed());
    if (AItem.FileSize() <= 0)
      return FormatLangStr(GetLangStr(QStringLiteral("rsProgressUnknownSize"), QStringLiteral("%s, %s/s")),
                           {FormatFileSize(AItem.DoneBytes()), speed});
    const qint64 remain = AItem.RemainSeconds();
    const int percent = PercentDone(AItem);
    return FormatLangStr(GetLangStr(QStringLiteral("rsProgressRunning"), QStringLiteral("%s, %s/s, %s left")),
                         {QString::number(percent) + QLatin1Char('%'), speed.isEmpty() ? QStringLiteral("0") : speed,
                          remain < 0 ? QStringLiteral("-:--") : FormatSeconds(remain)});
  }
  case ypsFinished:
    if (AItem.AlreadyDownloaded())
      return GetLangStr(QStringLiteral("rsAlreadyDownloaded"), QStringLiteral("already downloaded"));
    if (AItem.FileSize() <= 0)
      return StateText(ypsFinished);
    return FormatLangStr(GetLangStr(QStringLiteral("rsProgressFinished"), QStringLiteral("%s, done")),
                         {FormatFileSize(AItem.FileSize())});
  case ypsFailed: {
    const QString kept = StoppedKeptText(AItem);
    return kept.isEmpty() ? FailureText(AItem) : kept;
  }
  case ypsPending:
  case ypsPaused:
    return StateText(AItem.State());
  case ypsNone:
    return StoppedKeptText(AItem);
  }
  return QString();
}

QVariant TyaDownloadListModel::data(const QModelIndex &AIndex, int ARole) const {
  const TyaDownloadItem *item = AIndex.isValid() ? Item(AIndex.row()) : nullptr;
  if (!item)
    return QVariant();
  const int column = AIndex.column();
  if (ARole == Qt::ToolTipRole) {
    // A failed item says why on every cell; otherwise the cell's whole text, which may be cut.
    if (item->State() == ypsFailed)
      return PlainToolTip(FailureText(*item));
    if (column == ydcStatus)
      return StateText(item->State());
    return column == ydcFileSize ? QVariant() : QVariant(PlainToolTip(data(AIndex, Qt::DisplayRole).toString()));
  }
  switch (column) {
  case ydcStatus:
    if (ARole == Qt::DecorationRole)
      return StateIcon(item->State());
    if (ARole == ValueRole)
      return int(item->State());
    break;
  case ydcUrl:
    if (ARole == Qt::DisplayRole || ARole == Qt::EditRole || ARole == ValueRole)
      return item->Url();
    break;
  case ydcFileSize:
    if (ARole == Qt::DisplayRole)
      return FormatFileSize(item->FileSize());
    if (ARole == ValueRole)
      return item->FileSize();
    if (ARole == Qt::TextAlignmentRole)
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    break;
  case ydcReferer:
    if (ARole == Qt::DisplayRole || ARole == ValueRole)
      return RefererField(*item);
    break;
  case ydcProgress:
    if (ARole == Qt::DisplayRole)
      return ProgressText(*item);
    if (ARole == PercentRole)
      return PercentDone(*item);
    // Sorted by how far each item has come: ended ones last.
    if (ARole == ValueRole)
      return IsEndState(item->State()) ? 101 : qMax(0, PercentDone(*item));
    break;
  default:
    break;
  }
  return QVariant();
}

bool TyaDownloadListModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) {
  TyaDownloadItem *item = AIndex.isValid() ? Item(AIndex.row()) : nullptr;
  if (!item || AIndex.column() != ydcUrl || ARole != Qt::EditRole)
    return false;
  const QString url = AValue.toString().trimmed();
  if (url.isEmpty())
    return false;
  // The item tells the bridge, which refreshes the row.
  item->SetUrl(url);
  return true;
}

Qt::ItemFlags TyaDownloadListModel::flags(const QModelIndex &AIndex) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(AIndex);
  if (AIndex.isValid() && AIndex.column() == ydcUrl)
    flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant TyaDownloadListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
    return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
  switch (ASection) {
  case ydcStatus:
    return GetLangStr(QStringLiteral("rsItemDisplayStatus"), QStringLiteral("Status"));
  case ydcUrl:
    return GetLangStr(QStringLiteral("rsItemDisplayUrl"), QStringLiteral("Url"));
  case ydcFileSize:
    return GetLangStr(QStringLiteral("rsItemDisplayFileSize"), QStringLiteral("File Size"));
  case ydcReferer:
    return GetLangStr(QStringLiteral("rsItemDisplayReferer"), QStringLiteral("Referer"));
  case ydcProgress:
    return GetLangStr(QStringLiteral("rsItemDisplayProgress"), QStringLiteral("Progress"));
  default:
    return QVariant();
  }
}

void TyaDownloadListModel::RetranslateUi() {
  emit headerDataChanged(Qt::Horizontal, 0, ydcColumnCount - 1);
  if (!FRows.isEmpty())
    emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, ydcColumnCount - 1));
}

// ---------------------------------------------------------------------------------------------

TyaProgressDelegate::TyaProgressDelegate(QWidget *AView) : QStyledItemDelegate(AView), FBar(new QProgressBar(AView)) {
  FBar->setObjectName(QStringLiteral("downloadProgressBar"));
  FBar->setRange(0, 100);
  FBar->setTextVisible(true);
  FBar->hide();
}

void TyaProgressDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const {
  const int percent = AIndex.data(TyaDownloadListModel::PercentRole).toInt();
  if (!FBar || AIndex.column() != ydcProgress || percent < 0) {
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    return;
  }
  // The cell's background (selection) first, then the bar over it.
  QStyleOptionViewItem cell = AOption;
  initStyleOption(&cell, AIndex);
  cell.text.clear();
  QStyle *cellStyle = AOption.widget ? AOption.widget->style() : QApplication::style();
  cellStyle->drawControl(QStyle::CE_ItemViewItem, &cell, APainter, AOption.widget);

  QStyleOptionProgressBar bar;
  bar.initFrom(FBar);
  bar.state = AOption.state | QStyle::State_Horizontal;
  bar.rect = AOption.rect.adjusted(1, 1, -1, -1);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = percent;
  bar.text = AIndex.data(Qt::DisplayRole).toString();
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  FBar->style()->drawControl(QStyle::CE_ProgressBar, &bar, APainter, FBar);
}

// ---------------------------------------------------------------------------------------------

TyaDownloadTableView::TyaDownloadTableView(QWidget *AParent) : QTableView(AParent) {}

void TyaDownloadTableView::SetEmptyText(const QString &AValue) {
  FEmptyText = AValue;
  viewport()->update();
}

void TyaDownloadTableView::paintEvent(QPaintEvent *AEvent) {
  QTableView::paintEvent(AEvent);
  if (model() && model()->rowCount() > 0)
    return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   FEmptyText);
}

// ---------------------------------------------------------------------------------------------

TyaGridTableViewHelper::TyaGridTableViewHelper(QTableView *ATableView, TyaDownloadListModel *AModel)
    : FTableView(ATableView), FModel(AModel) {
  yaAssert(ATableView != nullptr && AModel != nullptr, "app/uTableViewUtils");
  SetupView();
}

void TyaGridTableViewHelper::SetupView() {
  FTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  FTableView->setWordWrap(false);
  FTableView->setShowGrid(false);
  FTableView->setAlternatingRowColors(true);
  // The row indicator column, no column moving; sorting by a header click, list order at first.
  FTableView->verticalHeader()->setVisible(true);
  FTableView->verticalHeader()->setDefaultSectionSize(FTableView->fontMetrics().height() + 8);
  QHeaderView *header = FTableView->horizontalHeader();
  header->setSectionsMovable(false);
  header->setSortIndicatorClearable(true);
  header->setSortIndicator(-1, Qt::AscendingOrder);
  FTableView->setSortingEnabled(true);
  header->setStretchLastSection(true);
}

bool TyaGridTableViewHelper::IsIntegerItem(int AItemIndex) const {
  return AItemIndex == ydcStatus || AItemIndex == ydcFileSize;
}

void TyaGridTableViewHelper::AppendRecord(const QString &ALineText) {
  if (ALineText.trimmed().isEmpty())
    return;
  QStringList values = ALineText.split(GetSeparator());
  while (values.size() > ydcReferer + 1)
    values.removeLast();
  for (int i = 0; i < values.size(); ++i)
    if (IsIntegerItem(i)) {
      bool ok = false;
      const qint64 number = values.at(i).trimmed().toLongLong(&ok);
      values[i] = QString::number(ok ? number : 0);
    }
  if (FOnAfterAppend)
    FOnAfterAppend(values);
}

void TyaGridTableViewHelper::LoadFromFile(const QString &AFileName) {
  if (!QFileInfo(AFileName).isFile())
    return;
  TyaStringList lines;
  if (!lines.LoadFromFile(AFileName))
    return;
  for (int i = 0; i < lines.Count(); ++i)
    AppendRecord(lines.Strings(i));
}

bool TyaGridTableViewHelper::SaveToFile(const QString &AFileName, QString *AReason) const {
  TyaStringList lines;
  lines.SetLineBreak(QStringLiteral("\r\n"));
  for (int row = 0; row < RecordCount(); ++row) {
    QStringList values;
    for (int column = 0; column < ydcReferer; ++column)
      values << FModel->CellText(row, column);
    const TyaDownloadItem *item = FModel->Item(row);
    values << (item ? EdlRefererField(item->Referer(), item->TagText()) : QString());
    lines.Add(GetRecordLineText(values));
  }
  return lines.SaveToFile(AFileName, AReason);
}

void TyaGridTableViewHelper::AddString(const QString &AString, int AItemIndex) {
  if (AItemIndex < 0 || AItemIndex > ydcReferer)
    return;
  QStringList values;
  for (int i = 0; i < AItemIndex; ++i)
    values << QString();
  values << AString;
  AppendRecord(GetRecordLineText(values));
}

int TyaGridTableViewHelper::RecordCount() const { return FModel->rowCount(); }

int TyaGridTableViewHelper::ToListRow(const QModelIndex &AViewIndex) const {
  QModelIndex index = AViewIndex;
  while (index.isValid() && index.model() != FModel) {
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
    if (!proxy)
      return -1;
    index = proxy->mapToSource(index);
  }
  return index.isValid() ? index.row() : -1;
}

QList<int> TyaGridTableViewHelper::GetSelectedRecords() const {
  QList<int> rows;
  if (!FTableView->selectionModel())
    return rows;
  QModelIndexList selected = FTableView->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex &A, const QModelIndex &B) { return A.row() < B.row(); });
  for (const QModelIndex &index : selected) {
    const int row = ToListRow(index);
    if (row >= 0)
      rows << row;
  }
  return rows;
}
