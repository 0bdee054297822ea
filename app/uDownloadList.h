#pragma once
// The download list window: one row per item of the client master's download controller, with
// its state, URL, size, referer and progress. Embedded in the main window through the client
// master (GetClientInstance). Found URLs come in as list lines (AddNewTaskRecord); each line
// that names a URL becomes an item, so rows and items stay aligned; the list is saved to and
// loaded from the current task's ".edl" file. Commands act on the selected rows' items.
// Main thread only.

#include "Lib/UI/yFormBase.h"

#include <QByteArray>
#include <QList>
#include <memory>

class QAction;
class QMenu;
class QSortFilterProxyModel;
class TyaDownloadController;
class TyaDownloadItem;
class TyaDownloadListModel;
class TyaDownloadTableView;
class TyaGridTableViewHelper;

class TfrmDownloadList : public TfrmBase {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmDownloadList(QWidget *AParent = nullptr);
  ~TfrmDownloadList() override;

  // A found file: the line "0", AUrl, "0" and the referer field (AReferer, then
  // "[RefererTitle]=" and ARefererTitle when there is a title).
  void AddNewTaskRecord(const QString &AUrl, const QString &AReferer, const QString &ARefererTitle);
  // A row with only the URL (state 0).
  void AddDownloadUrl(const QString &AUrl);
  // Removes every row and item; the controller must be idle.
  void Reset();
  // Replaces the list by the file's lines (a missing file leaves it empty).
  void LoadFromFile(const QString &AFileName);
  bool SaveToFile(const QString &AFileName);
  // SaveToFile with the current task's list file, when there is a current task.
  void SaveDownloadList();

  // The selected items that are not being downloaded become pending; the controller starts what
  // is queued.
  void StartSelectedTasks();
  // The selected items become ypsNone: they leave the queue, and a running download of theirs
  // stops.
  void StopSelectedTasks();
  // After the question, deletes the selected items; running downloads of theirs stop.
  void DeleteSelectedTasks();
  // Every item's state becomes 0 before the caller restarts the whole list.
  void RestartAll();
  void BeginUpdate();
  void EndUpdate();

  // The commands the right-click menu offers (the main window's), in order; null is a separator.
  void SetPopupActions(const QList<QAction *> &AActions);
  // Shown columns, widths and sort order, for the window layout file.
  QByteArray ColumnState() const;
  bool SetColumnState(const QByteArray &AState);

  TyaDownloadTableView *TableView() const { return FTableView; }
  TyaDownloadListModel *Model() const { return FModel; }
  TyaGridTableViewHelper *TableViewHelper() const { return FTableViewHelper.get(); }
  QMenu *PopupMenu() const { return FPopupMenu; }
  QMenu *HeaderMenu() const { return FHeaderMenu; }

protected:
  void RetranslateUi() override;
  void changeEvent(QEvent *AEvent) override;

private:
  void AddTaskFromRecord(const QStringList &AValues);
  void ShowPopupMenu(const QPoint &APosition);
  void ShowHeaderMenu(const QPoint &APosition);
  void SetColumnShown(int AColumn, bool AShown);
  // The header menu's check marks show which columns are shown.
  void SyncColumnActions();
  // The items of the selected rows, in list order.
  QList<TyaDownloadItem *> SelectedItems() const;
  // The status column is at least as wide as its header (a skin's font and padding, a longer
  // translation).
  void FitStatusColumn();

  TyaDownloadController &FController;
  TyaDownloadTableView *FTableView;
  TyaDownloadListModel *FModel;
  QSortFilterProxyModel *FProxy;
  std::unique_ptr<TyaGridTableViewHelper> FTableViewHelper;
  QMenu *FPopupMenu;
  QMenu *FHeaderMenu;
  QList<QAction *> FColumnActions;
};
