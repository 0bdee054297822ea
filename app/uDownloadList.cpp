#include "app/uDownloadList.h"

#include "Lib/Download/yDownload.h"
#include "Lib/platform/yAtomicFile.h"
#include "Lib/platform/yLangStr.h"
#include "app/uClientMaster.h"
#include "app/uTableViewUtils.h"
#include "app/uUtils.h"
#include "app/yTask.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// A state read from a list line; a download that never ended ("starting") is not running now.
TyaPersistentState LoadedState(const QString &AText) {
  const int state = AText.toInt();
  if (state < ypsNone || state > ypsPaused || state == ypsStarting)
    return ypsNone;
  return static_cast<TyaPersistentState>(state);
}
} // namespace

TfrmDownloadList::TfrmDownloadList(QWidget *AParent)
    : TfrmBase(AParent), FController(ClientMaster().DownloadController()), FTableView(new TyaDownloadTableView(this)),
      FModel(new TyaDownloadListModel(ClientMaster().DownloadBridge(), this)), FProxy(new QSortFilterProxyModel(this)),
      FPopupMenu(new QMenu(this)), FHeaderMenu(new QMenu(this)) {
  setObjectName(QStringLiteral("frmDownloadList"));
  resize(604, 327);
  FTableView->setObjectName(QStringLiteral("cxGridMasterTableView"));
  FProxy->setSourceModel(FModel);
  FProxy->setSortRole(TyaDownloadListModel::ValueRole);
  FTableView->setModel(FProxy);
  FTableView->setItemDelegateForColumn(ydcProgress, new TyaProgressDelegate(FTableView));
  FTableViewHelper = std::make_unique<TyaGridTableViewHelper>(FTableView, FModel);
  FTableViewHelper->SetOnAfterAppend([this](const QStringList &AValues) { AddTaskFromRecord(AValues); });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FTableView);

  QHeaderView *header = FTableView->horizontalHeader();
  header->resizeSection(ydcStatus, 46);
  header->resizeSection(ydcUrl, 456);
  header->resizeSection(ydcFileSize, 80);
  header->resizeSection(ydcProgress, 220);
  FTableView->setColumnHidden(ydcFileSize, true);
  FTableView->setColumnHidden(ydcReferer, true);

  // The Delete key in the list deletes the selected rows (after the question).
  auto *deleteKey = new QAction(FTableView);
  deleteKey->setShortcut(QKeySequence::Delete);
  deleteKey->setShortcutContext(Qt::WidgetShortcut);
  connect(deleteKey, &QAction::triggered, this, &TfrmDownloadList::DeleteSelectedTasks);
  FTableView->addAction(deleteKey);

  FTableView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FTableView, &QWidget::customContextMenuRequested, this, &TfrmDownloadList::ShowPopupMenu);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this, &TfrmDownloadList::ShowHeaderMenu);
  for (int column = 0; column < ydcColumnCount; ++column) {
    QAction *action = FHeaderMenu->addAction(QString());
    action->setCheckable(true);
    connect(action, &QAction::toggled, this, [this, column](bool AShown) { SetColumnShown(column, AShown); });
    FColumnActions << action;
  }
  SyncColumnActions();
  RetranslateUi();
}

TfrmDownloadList::~TfrmDownloadList() = default;

void TfrmDownloadList::RetranslateUi() {
  setWindowTitle(GetLangStr(QStringLiteral("rsDownloadList"), QStringLiteral("Download List")));
  FTableView->SetEmptyText(
      GetLangStr(QStringLiteral("rsDownloadListIsEmpty"), QStringLiteral("Download list is empty")));
  FModel->RetranslateUi();
  FitStatusColumn();
  for (int column = 0; column < FColumnActions.size(); ++column)
    FColumnActions.at(column)->setText(FModel->headerData(column, Qt::Horizontal).toString());
}

void TfrmDownloadList::changeEvent(QEvent *AEvent) {
  TfrmBase::changeEvent(AEvent);
  if (AEvent->type() == QEvent::StyleChange)
    FitStatusColumn();
}

void TfrmDownloadList::FitStatusColumn() {
  QHeaderView *header = FTableView->horizontalHeader();
  header->resizeSection(ydcStatus, qMax(header->sectionSize(ydcStatus), header->sectionSizeHint(ydcStatus)));
}

void TfrmDownloadList::AddTaskFromRecord(const QStringList &AValues) {
  const QString url = AValues.value(ydcUrl);
  QString referer, title;
  SplitEdlRefererField(AValues.value(ydcReferer), referer, title);
  // A blank URL makes no item and so no row: rows and items stay aligned.
  TyaDownloadItem *item =
      FController.AddTask(url, QString(), LoadedState(AValues.value(ydcStatus)), referer, title, false);
  if (item)
    item->SetFileSize(qMax<qint64>(0, AValues.value(ydcFileSize).toLongLong()));
}

void TfrmDownloadList::AddNewTaskRecord(const QString &AUrl, const QString &AReferer, const QString &ARefererTitle) {
  FController.AddTask(AUrl, QString(), ypsNone, AReferer, ARefererTitle, false);
}

void TfrmDownloadList::AddDownloadUrl(const QString &AUrl) { FTableViewHelper->AddString(AUrl, ydcUrl); }

void TfrmDownloadList::Reset() { FController.Reset(); }

void TfrmDownloadList::LoadFromFile(const QString &AFileName) {
  Reset();
  FController.BeginUpdate();
  FTableViewHelper->LoadFromFile(AFileName);
  FController.EndUpdate();
}

bool TfrmDownloadList::SaveToFile(const QString &AFileName, QString *AReason) {
  return FTableViewHelper->SaveToFile(AFileName, AReason);
}

QString TfrmDownloadList::SaveDownloadList() {
  const TyaTaskItem *task = ClientMaster().TaskManager().CurItem();
  QString reason;
  if (!task || SaveToFile(task->DownloadListFileName(), &reason))
    return QString();
  return FileNotSavedText(task->DownloadListFileName(), reason);
}

QList<TyaDownloadItem *> TfrmDownloadList::SelectedItems() const {
  QList<int> rows = FTableViewHelper->GetSelectedRecords();
  std::sort(rows.begin(), rows.end());
  QList<TyaDownloadItem *> items;
  for (int row : rows)
    if (TyaDownloadItem *item = FModel->Item(row))
      items << item;
  return items;
}

void TfrmDownloadList::StartSelectedTasks() {
  const QList<TyaDownloadItem *> items = SelectedItems();
  // An item being downloaded is not queued a second time (it would be fetched twice).
  for (TyaDownloadItem *item : items)
    if (item->State() != ypsStarting)
      item->SetState(ypsPending);
  if (!items.isEmpty())
    FController.Start(ydmSingle);
}

void TfrmDownloadList::StopSelectedTasks() {
  for (TyaDownloadItem *item : SelectedItems())
    item->SetState(ypsNone);
}

void TfrmDownloadList::DeleteSelectedTasks() {
  const QList<TyaDownloadItem *> items = SelectedItems();
  if (items.isEmpty() ||
      !ConfirmBox(GetLangStr(QStringLiteral("rsAskForDelete"),
                             QStringLiteral("Remove the selected rows from the list? Their downloads stop; files "
                                            "already saved stay on disk."))))
    return;
  // Highest position first; a running download is stopped and its part file removed.
  for (auto it = items.crbegin(); it != items.crend(); ++it)
    FController.DeleteTask(FModel->RowOf(*it));
}

void TfrmDownloadList::RestartAll() {
  FController.BeginUpdate();
  for (int row = 0; row < FModel->rowCount(); ++row)
    FModel->Item(row)->SetState(ypsNone);
  FController.EndUpdate();
}

void TfrmDownloadList::BeginUpdate() { FController.BeginUpdate(); }

void TfrmDownloadList::EndUpdate() { FController.EndUpdate(); }

void TfrmDownloadList::SetPopupActions(const QList<QAction *> &AActions) {
  FPopupMenu->clear();
  for (QAction *action : AActions) {
    if (action)
      FPopupMenu->addAction(action);
    else
      FPopupMenu->addSeparator();
  }
}

void TfrmDownloadList::ShowPopupMenu(const QPoint &APosition) {
  if (!FPopupMenu->isEmpty())
    FPopupMenu->popup(FTableView->viewport()->mapToGlobal(APosition));
}

void TfrmDownloadList::SyncColumnActions() {
  for (int column = 0; column < FColumnActions.size(); ++column) {
    const QSignalBlocker blocker(FColumnActions.at(column));
    FColumnActions.at(column)->setChecked(!FTableView->isColumnHidden(column));
  }
}

void TfrmDownloadList::ShowHeaderMenu(const QPoint &APosition) {
  SyncColumnActions();
  FHeaderMenu->popup(FTableView->horizontalHeader()->mapToGlobal(APosition));
}

void TfrmDownloadList::SetColumnShown(int AColumn, bool AShown) {
  // The last shown column stays: a list without columns could not be brought back.
  if (AShown || FTableView->horizontalHeader()->hiddenSectionCount() < ydcColumnCount - 1)
    FTableView->setColumnHidden(AColumn, !AShown);
  SyncColumnActions();
}

QByteArray TfrmDownloadList::ColumnState() const { return FTableView->horizontalHeader()->saveState(); }

bool TfrmDownloadList::SetColumnState(const QByteArray &AState) {
  const bool restored = FTableView->horizontalHeader()->restoreState(AState);
  SyncColumnActions();
  return restored;
}
