#pragma once
// Tasks: named download jobs kept in the folder "Tasks" of the program folder. Each task has a
// parameter file (name + ".tsk", INI section "Default"), a download list (".edl", written by the
// main window), an ignore list (".ils"), a batch URL list (".bls") and a tag list (".tls", only
// deleted). The task manager holds every task found there, one of them current, and reports
// changes through its events. Main thread only. Every file is replaced atomically.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// A task file that could not be written (full disk, read-only folder); the previous file is
// kept whole.
class ETaskWriteError : public std::runtime_error {
public:
  explicit ETaskWriteError(const QString &AFileName);
};

// A task name as it may be used for file names: path delimiters and control characters become
// "_", so that the files of every task stay inside the task folder.
QString SafeTaskName(const QString &AName);

// The parameters of one task.
class TyaTaskItemInfo {
public:
  TyaTaskItemInfo();
  virtual ~TyaTaskItemInfo() = default;
  TyaTaskItemInfo(const TyaTaskItemInfo &) = default;
  TyaTaskItemInfo &operator=(const TyaTaskItemInfo &) = default;

  // Copies the crawl parameters; AutoSetDir, IgnoreExists, FilterFileSize, FileSizeOper,
  // IgnoreExistedUrl and BatchUrlList keep their values.
  virtual void Assign(const TyaTaskItemInfo &ASource);

  const QString &IncludeKeys() const { return FIncludeKeys; }
  void SetIncludeKeys(const QString &AValue) { FIncludeKeys = AValue; }
  // Absolute, or relative to the default save folder.
  const QString &SavePath() const { return FSavePath; }
  void SetSavePath(const QString &AValue) { FSavePath = AValue; }
  const QString &FileTypes() const { return FFileTypes; }
  void SetFileTypes(const QString &AValue) { FFileTypes = AValue; }
  int MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(int AValue) { FMaxDepth = AValue; }
  // One entry a line.
  const QString &IgnoreList() const { return FIgnoreList; }
  void SetIgnoreList(const QString &AValue) { FIgnoreList = AValue; }
  const QString &Url() const { return FUrl; }
  void SetUrl(const QString &AValue) { FUrl = AValue; }
  bool OnlyThisSite() const { return FOnlyThisSite; }
  void SetOnlyThisSite(bool AValue) { FOnlyThisSite = AValue; }
  bool AutoSetDir() const { return FAutoSetDir; }
  void SetAutoSetDir(bool AValue) { FAutoSetDir = AValue; }
  bool IgnoreExists() const { return FIgnoreExists; }
  void SetIgnoreExists(bool AValue) { FIgnoreExists = AValue; }
  // KiB.
  int FilterFileSize() const { return FFilterFileSize; }
  void SetFilterFileSize(int AValue) { FFilterFileSize = AValue; }
  const QString &FileSizeOper() const { return FFileSizeOper; }
  void SetFileSizeOper(const QString &AValue) { FFileSizeOper = AValue; }
  const QString &ExcludeKeys() const { return FExcludeKeys; }
  void SetExcludeKeys(const QString &AValue) { FExcludeKeys = AValue; }
  // 0 to 2; reads 0 when the stored value lies outside.
  int SaveType() const;
  void SetSaveType(int AValue) { FSaveType = AValue; }
  // 0 to 2; reads 1 when the stored value lies outside.
  int Limits() const;
  void SetLimits(int AValue) { FLimits = AValue; }
  // Kept in memory only.
  const QString &TagList() const { return FTagList; }
  void SetTagList(const QString &AValue) { FTagList = AValue; }
  bool IgnoreExistedUrl() const { return FIgnoreExistedUrl; }
  void SetIgnoreExistedUrl(bool AValue) { FIgnoreExistedUrl = AValue; }
  // One URL a line.
  const QString &BatchUrlList() const { return FBatchUrlList; }
  void SetBatchUrlList(const QString &AValue) { FBatchUrlList = AValue; }
  bool BatchMode() const { return FBatchMode; }
  void SetBatchMode(bool AValue) { FBatchMode = AValue; }
  // 0 to 3; reads 2 when the stored value lies outside.
  int TagMode() const;
  void SetTagMode(int AValue) { FTagMode = AValue; }
  int TagLevel() const { return FTagLevel; }
  void SetTagLevel(int AValue) { FTagLevel = AValue; }

private:
  QString FIncludeKeys;
  QString FSavePath;
  QString FFileTypes;
  int FMaxDepth = 9;
  QString FIgnoreList;
  QString FUrl;
  bool FOnlyThisSite = true;
  bool FAutoSetDir = false;
  bool FIgnoreExists = false;
  int FFilterFileSize = 0;
  QString FFileSizeOper;
  QString FExcludeKeys;
  int FSaveType = 0;
  int FLimits = 1;
  QString FTagList;
  bool FIgnoreExistedUrl = true;
  QString FBatchUrlList;
  bool FBatchMode = false;
  int FTagMode = 2;
  int FTagLevel = 1;
};

class TyaTaskItem;
using TyaTaskItemEvent = std::function<void(TyaTaskItem *ASender)>;

// One task: its name, title, parameters and the full paths of its files, which the manager
// computes from the name.
class TyaTaskItem {
public:
  TyaTaskItem();
  virtual ~TyaTaskItem() = default;
  TyaTaskItem(const TyaTaskItem &) = delete;
  TyaTaskItem &operator=(const TyaTaskItem &) = delete;

  // Reads the parameter file and the two list files; without a parameter file nothing changes.
  void Read();
  // Writes the parameter file and both list files (also when empty). Throws ETaskWriteError.
  void Write();

  const QString &Name() const { return FName; }
  // Stores SafeTaskName(AValue) and raises OnNameChanged when that differs (case-sensitive).
  void SetName(const QString &AValue);
  // The stored title, or the name when none is stored.
  QString Title() const { return FTitle.isEmpty() ? FName : FTitle; }
  void SetTitle(const QString &AValue) { FTitle = AValue; }
  const QString &TaskFileName() const { return FTaskFileName; }
  void SetTaskFileName(const QString &AValue) { FTaskFileName = AValue; }
  const QString &DownloadListFileName() const { return FDownloadListFileName; }
  void SetDownloadListFileName(const QString &AValue) { FDownloadListFileName = AValue; }
  const QString &IgnoreListFileName() const { return FIgnoreListFileName; }
  void SetIgnoreListFileName(const QString &AValue) { FIgnoreListFileName = AValue; }
  const QString &BatchUrlListFileName() const { return FBatchUrlListFileName; }
  void SetBatchUrlListFileName(const QString &AValue) { FBatchUrlListFileName = AValue; }
  const QString &TagListFileName() const { return FTagListFileName; }
  void SetTagListFileName(const QString &AValue) { FTagListFileName = AValue; }
  TyaTaskItemInfo *ItemInfo() const { return FItemInfo.get(); }
  // Raised in the main thread after the name changed.
  const TyaTaskItemEvent &OnNameChanged() const { return FOnNameChanged; }
  void SetOnNameChanged(const TyaTaskItemEvent &AValue) { FOnNameChanged = AValue; }

private:
  std::unique_ptr<TyaTaskItemInfo> FItemInfo;
  QString FName;
  QString FTitle;
  QString FTaskFileName;
  QString FDownloadListFileName;
  QString FIgnoreListFileName;
  QString FTagListFileName;
  QString FBatchUrlListFileName;
  TyaTaskItemEvent FOnNameChanged;
};

// The tasks in list order. Owns its items.
class TyaTasks {
public:
  static std::unique_ptr<TyaTasks> GetInstance();

  int Count() const { return static_cast<int>(FItems.size()); }
  bool CheckIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  TyaTaskItem *Items(int AIndex) const { return FItems[static_cast<size_t>(AIndex)].get(); }
  // First item whose name equals AName without regard to case, else -1.
  int IndexOfName(const QString &AName) const;
  // Position of AItem, -1 when it is not in the list.
  int IndexOfItem(const TyaTaskItem *AItem) const;
  TyaTaskItem *AddItem();
  // Deletes the task's files (parameter file, download list, ignore list, batch URL list, tag
  // list; failures ignored), then the item.
  void DeleteItem(int AIndex);
  // Removes the item from the list and leaves its files alone.
  void RemoveItem(int AIndex);

private:
  std::vector<std::unique_ptr<TyaTaskItem>> FItems;
};

class TyaTaskManager;
using TyaTaskManagerEvent = std::function<void(TyaTaskManager *ASender)>;

// What the window layer's file dialog shows for Open and SaveAs.
struct TyaTaskFileDialog {
  QString Filter;     // "Task file (*.tsk)|*.tsk|Any file (*.*)|*.*", translated
  QString DefaultExt; // ".tsk"
  QString InitialDir; // the task folder
};
// Shows a file dialog; true with AFileName set when the user chose a file, false on cancel.
using TyaTaskFileDialogEvent =
    std::function<bool(TyaTaskManager *ASender, const TyaTaskFileDialog &ADialog, QString &AFileName)>;

// Every task of the task folder, one of them current. Owned by the client master; main thread.
class TyaTaskManager {
public:
  TyaTaskManager();
  virtual ~TyaTaskManager() = default;
  TyaTaskManager(const TyaTaskManager &) = delete;
  TyaTaskManager &operator=(const TyaTaskManager &) = delete;

  virtual QString MakeDownloadListFileName(const QString &AName) const;
  virtual QString MakeIgnoreListFileName(const QString &AName) const;
  virtual QString MakeBatchUrlListFileName(const QString &AName) const;
  virtual QString MakeTagListFileName(const QString &AName) const;
  virtual QString MakeTaskFileName(const QString &AName) const;
  // The program folder + "Tasks/".
  virtual QString GetTasksPath() const;

  // Loads the task folder (alphabetical by file name); selects the default task when none.
  void InitTasks();
  void CheckDefault();
  int IndexOfName(const QString &AName) const { return FTaksList->IndexOfName(AName); }
  void MoveByName(const QString &AName);
  TyaTaskItem *NewTask(const QString &AName);
  // Selects (adding when needed) the task named after AFileName; an empty AFileName asks
  // OnOpenDialog. Only the name counts: the files are those of the task folder.
  void Open(const QString &AFileName = QString());
  // Writes the current task. Throws ETaskWriteError.
  void Save();
  // Renames the current task after AFileName (asking OnSaveDialog when empty) and writes it.
  // ConfirmBox asks first when the chosen file exists or the task folder holds a task of that
  // name in any letter case; that task's files are then replaced under their own spelling.
  // Throws ETaskWriteError.
  void SaveAs(const QString &AFileName = QString());
  // Deletes the current task and its files, unless it is the default task.
  void Delete();
  // rsNewTaskName ("Untitled"), numbered 1, 2, ... while a parameter file of that name exists
  // in any letter case.
  QString GetUniqueName() const;
  void ForceChange();
  void BeginUpdate() { ++FLockCount; }
  void EndUpdate();
  // The default task's name: rsTaskNameDefault ("Default").
  QString DefaultTaskName() const;

  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int AValue);
  TyaTaskItem *CurItem() const;
  int Count() const { return FTaksList->Count(); }
  TyaTaskItem *Items(int AIndex) const { return FTaksList->Items(AIndex); }

  // All events are raised in the main thread.
  void SetOnDataChanged(const TyaTaskItemEvent &AValue) { FOnDataChanged = AValue; }
  void SetOnBeforeSave(const TyaTaskItemEvent &AValue) { FOnBeforeSave = AValue; }
  void SetOnChange(const TyaTaskManagerEvent &AValue) { FOnChange = AValue; }
  void SetOnItemIndexChanged(const TyaTaskManagerEvent &AValue) { FOnItemIndexChanged = AValue; }
  void SetOnItemNameChanged(const TyaTaskItemEvent &AValue) { FOnItemNameChanged = AValue; }
  // The file dialogs of Open and SaveAs; without a handler the dialog counts as cancelled.
  void SetOnOpenDialog(const TyaTaskFileDialogEvent &AValue) { FOnOpenDialog = AValue; }
  void SetOnSaveDialog(const TyaTaskFileDialogEvent &AValue) { FOnSaveDialog = AValue; }

protected:
  virtual void DoItemIndexChanged();
  virtual void DoBeforeSave(TyaTaskItem *AItem);
  virtual void DoDataChanged(TyaTaskItem *AItem);
  // Computes the item's file names from its name, then raises OnItemNameChanged.
  virtual void DoItemNameChanged(TyaTaskItem *ASender);
  void DoChange();

private:
  TyaTaskItem *FindOrAddItem(const QString &AName, const QString &ATitle);
  TyaTaskItem *AddTaskFile(const QString &AFileName);
  void SelectItem(const TyaTaskItem *AItem);
  void SelectDefault();
  void SaveItem(TyaTaskItem *AItem);
  bool ForceTasksPath() const;
  TyaTaskFileDialog FileDialog() const;
  // The names of the parameter files in the task folder, as they are spelt there.
  QStringList TaskNamesOnDisk() const;

  std::unique_ptr<TyaTasks> FTaksList;
  int FItemIndex = -1;
  int FLockCount = 0;
  TyaTaskItemEvent FOnDataChanged;
  TyaTaskItemEvent FOnBeforeSave;
  TyaTaskManagerEvent FOnChange;
  TyaTaskManagerEvent FOnItemIndexChanged;
  TyaTaskItemEvent FOnItemNameChanged;
  TyaTaskFileDialogEvent FOnOpenDialog;
  TyaTaskFileDialogEvent FOnSaveDialog;
};
