/*
 * Keeps download tasks, each a set of files sharing one base name in the task folder, in a list
 * with at most one current task. Selecting a task reads its files again and raises the data event;
 * saving raises the before-save event, where a handler can still change the task, and then writes.
 * Setting a task's name makes the manager work out its file names, so handler and name must be set
 * before the task is read or written. The list looks names up without regard to letter case. A
 * failed write leaves as an ETaskWriteError, which nothing here catches.
 */
#include "app/yTask.h"

#include "Lib/Download/yUrlInfo.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yProgramFolder.h"
#include "Lib/platform/yStringList.h"
#include "app/uUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {
const QString cSection = QStringLiteral("Default");
const QString cTaskFileExt = QStringLiteral(".tsk");
const int cMaxUniqueNameTries = 1000000;

// The file name of AFileName without folder and without its last extension.
QString TaskNameOfFile(const QString &AFileName) {
  const QString name = QFileInfo(AFileName).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

// The lines of a list file joined again, each followed by CR LF; empty when it cannot be read.
QString ReadListFile(const QString &AFileName) {
  TyaStringList list;
  list.SetLineBreak(QStringLiteral("\r\n"));
  if (!list.LoadFromFile(AFileName))
    return QString();
  return list.Text();
}

// Unlike ReadListFile, which returns an empty text on failure, a failed save throws, so
// TyaTaskItem::Write ends there with the file and the reason.
void WriteListFile(const QString &AFileName, const QString &AText) {
  TyaStringList list;
  list.SetLineBreak(QStringLiteral("\r\n"));
  list.SetText(AText);
  QString reason;
  if (!list.SaveToFile(AFileName, &reason))
    throw ETaskWriteError(AFileName, reason);
}

QString DamagedTaskFileText(const QString &AFileName, bool AEmpty) {
  const QString reason =
      AEmpty ? GetLangStr(QStringLiteral("rsFileIsEmpty"), QStringLiteral("the file is empty"))
             : GetLangStr(QStringLiteral("rsTaskFileNoSection"), QStringLiteral("no [Default] section"));
  return FormatLangStr(
      GetLangStr(QStringLiteral("rsTaskFileDamaged"),
                 QStringLiteral("The task file %s is damaged (%s); its settings start from the defaults.")),
      {QDir::toNativeSeparators(AFileName), reason});
}
} // namespace

// Keeps a name usable as one file name in the task folder: "a/b" becomes "a_b", so it cannot lead
// into a subfolder. Two different names can become equal this way and then mean the same task.
QString SafeTaskName(const QString &AName) {
  QString name = AName;
  for (QChar &c : name)
    if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
      c = QLatin1Char('_');
  // A task needs a file name of its own.
  return name.isEmpty() ? QStringLiteral("_") : name;
}

TyaTaskItemInfo::TyaTaskItemInfo() : FFileTypes(GetUrlInfo()->GetDefaultFileTypes()) {}

void TyaTaskItemInfo::Assign(const TyaTaskItemInfo &ASource) {
  FIncludeKeys = ASource.FIncludeKeys;
  FExcludeKeys = ASource.FExcludeKeys;
  FSavePath = ASource.FSavePath;
  FFileTypes = ASource.FFileTypes;
  FMaxDepth = ASource.FMaxDepth;
  FIgnoreList = ASource.FIgnoreList;
  FTagList = ASource.FTagList;
  FUrl = ASource.FUrl;
  FOnlyThisSite = ASource.FOnlyThisSite;
  FTagMode = ASource.TagMode();
  FTagLevel = ASource.FTagLevel;
  FBatchMode = ASource.FBatchMode;
  FLimits = ASource.Limits();
  FSaveType = ASource.SaveType();
}

// SaveType, Limits and TagMode are checked in their getters. A value out of range gives the
// default, not the nearest limit: tag mode 7 gives 2, not 3, and limits -1 gives 1. These are the
// defaults ReadParameters uses for a missing key.
int TyaTaskItemInfo::SaveType() const { return FSaveType >= 0 && FSaveType <= 2 ? FSaveType : 0; }

int TyaTaskItemInfo::Limits() const { return FLimits >= 0 && FLimits <= 2 ? FLimits : 1; }

int TyaTaskItemInfo::TagMode() const { return FTagMode >= 0 && FTagMode <= 3 ? FTagMode : 2; }

TyaTaskItem::TyaTaskItem() : FItemInfo(std::make_unique<TyaTaskItemInfo>()) {}

// The handler runs after FName has changed, because the manager derives the file names from
// Name(). An equal name raises nothing; the comparison is exact, so a change of letter case alone
// does count.
void TyaTaskItem::SetName(const QString &AValue) {
  const QString name = SafeTaskName(AValue);
  if (name == FName)
    return;
  FName = name;
  if (FOnNameChanged)
    FOnNameChanged(this);
}

// Without a task file the method ends with the fields and lists unchanged, so a new task keeps its
// initial values; only an old read problem is cleared.
void TyaTaskItem::Read() {
  FReadProblem.clear();
  const QFileInfo file(FTaskFileName);
  if (!file.isFile())
    return;
  const TyaIniFile ini(FTaskFileName);
  TyaTaskItemInfo &info = *FItemInfo;
  if (ini.SectionExists(cSection)) {
    ReadParameters(ini);
  } else {
    // Cut short or overwritten: nothing in it was chosen by anyone, so no field takes its
    // missing-key value (the save path would become the task's name).
    FReadProblem = DamagedTaskFileText(FTaskFileName, file.size() == 0);
    info = TyaTaskItemInfo();
    FTitle.clear();
  }
  // The lists lie in files of their own, so they are read even when the task file is damaged. One
  // that cannot be read becomes empty.
  info.SetIgnoreList(ReadListFile(FIgnoreListFileName));
  info.SetBatchUrlList(ReadListFile(FBatchUrlListFileName));
}

// Title and SavePath fall back to the task's name, so a task "Photos" without these keys saves to
// "Photos"; the name must be set before reading.
void TyaTaskItem::ReadParameters(const TyaIniFile &AIni) {
  TyaTaskItemInfo &info = *FItemInfo;
  FTitle = AIni.ReadString(cSection, QStringLiteral("Title"), FName);
  info.SetIncludeKeys(AIni.ReadString(cSection, QStringLiteral("IncludeKeys"), QString()));
  info.SetExcludeKeys(AIni.ReadString(cSection, QStringLiteral("ExcludeKeys"), QString()));
  info.SetFilterFileSize(AIni.ReadInteger(cSection, QStringLiteral("FilterFileSize"), 0));
  info.SetFileSizeOper(AIni.ReadString(cSection, QStringLiteral("FileSizeOper"), QString()));
  info.SetSavePath(AIni.ReadString(cSection, QStringLiteral("SavePath"), FName));
  info.SetFileTypes(AIni.ReadString(cSection, QStringLiteral("FileTypes"), GetUrlInfo()->GetDefaultFileTypes()));
  info.SetMaxDepth(AIni.ReadInteger(cSection, QStringLiteral("MaxDepth"), 9));
  info.SetUrl(AIni.ReadString(cSection, QStringLiteral("Url"), QString()));
  info.SetBatchMode(AIni.ReadBool(cSection, QStringLiteral("BatchMode"), false));
  info.SetOnlyThisSite(AIni.ReadBool(cSection, QStringLiteral("OnlyThisSite"), true));
  info.SetAutoSetDir(AIni.ReadBool(cSection, QStringLiteral("AutoSetDir"), false));
  info.SetIgnoreExists(AIni.ReadBool(cSection, QStringLiteral("IgnoreExists"), false));
  info.SetIgnoreExistedUrl(AIni.ReadBool(cSection, QStringLiteral("IgnoreExistedUrl"), true));
  info.SetSaveType(AIni.ReadInteger(cSection, QStringLiteral("SaveType"), 0));
  info.SetLimits(AIni.ReadInteger(cSection, QStringLiteral("Limits"), 1));
  info.SetTagMode(AIni.ReadInteger(cSection, QStringLiteral("TagMode"), 2));
  info.SetTagLevel(AIni.ReadInteger(cSection, QStringLiteral("TagLevel"), 1));
}

// Writes the task file, then the ignore list, then the batch URL list, and stops with an exception
// at the first failure; files written before it keep their new content. SaveType, Limits and
// TagMode come from their getters, so a value out of range is stored as its default.
void TyaTaskItem::Write() {
  const TyaTaskItemInfo &info = *FItemInfo;
  {
    TyaIniFile ini(FTaskFileName);
    ini.WriteString(cSection, QStringLiteral("Title"), FTitle);
    ini.WriteString(cSection, QStringLiteral("IncludeKeys"), info.IncludeKeys());
    ini.WriteString(cSection, QStringLiteral("ExcludeKeys"), info.ExcludeKeys());
    ini.WriteInteger(cSection, QStringLiteral("FilterFileSize"), info.FilterFileSize());
    ini.WriteString(cSection, QStringLiteral("FileSizeOper"), info.FileSizeOper());
    ini.WriteString(cSection, QStringLiteral("SavePath"), info.SavePath());
    ini.WriteString(cSection, QStringLiteral("FileTypes"), info.FileTypes());
    ini.WriteInteger(cSection, QStringLiteral("MaxDepth"), info.MaxDepth());
    ini.WriteString(cSection, QStringLiteral("Url"), info.Url());
    ini.WriteBool(cSection, QStringLiteral("BatchMode"), info.BatchMode());
    ini.WriteBool(cSection, QStringLiteral("OnlyThisSite"), info.OnlyThisSite());
    ini.WriteBool(cSection, QStringLiteral("AutoSetDir"), info.AutoSetDir());
    ini.WriteBool(cSection, QStringLiteral("IgnoreExists"), info.IgnoreExists());
    ini.WriteBool(cSection, QStringLiteral("IgnoreExistedUrl"), info.IgnoreExistedUrl());
    ini.WriteInteger(cSection, QStringLiteral("SaveType"), info.SaveType());
    ini.WriteInteger(cSection, QStringLiteral("Limits"), info.Limits());
    ini.WriteInteger(cSection, QStringLiteral("TagMode"), info.TagMode());
    ini.WriteInteger(cSection, QStringLiteral("TagLevel"), info.TagLevel());
    QString reason;
    if (!ini.UpdateFile(&reason))
      throw ETaskWriteError(FTaskFileName, reason);
  }
  WriteListFile(FIgnoreListFileName, info.IgnoreList());
  WriteListFile(FBatchUrlListFileName, info.BatchUrlList());
}

std::unique_ptr<TyaTasks> TyaTasks::GetInstance() { return std::make_unique<TyaTasks>(); }

int TyaTasks::IndexOfName(const QString &AName) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name().compare(AName, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

int TyaTasks::IndexOfItem(const TyaTaskItem *AItem) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i) == AItem)
      return i;
  return -1;
}

// The list owns the item; the returned pointer stays valid while the list grows, and ends with
// RemoveItem.
TyaTaskItem *TyaTasks::AddItem() {
  FItems.push_back(std::make_unique<TyaTaskItem>());
  return FItems.back().get();
}

// The files go first, since their names belong to the item that RemoveItem destroys. A file that
// is missing or cannot be removed does not stop the rest. AIndex must be valid.
void TyaTasks::DeleteItem(int AIndex) {
  const TyaTaskItem *item = Items(AIndex);
  for (const QString &fileName : {item->TaskFileName(), item->DownloadListFileName(), item->IgnoreListFileName(),
                                  item->BatchUrlListFileName(), item->TagListFileName()})
    QFile::remove(fileName);
  RemoveItem(AIndex);
}

void TyaTasks::RemoveItem(int AIndex) { FItems.erase(FItems.begin() + AIndex); }

TyaTaskManager::TyaTaskManager() : FTaksList(TyaTasks::GetInstance()) {}

QString TyaTaskManager::MakeDownloadListFileName(const QString &AName) const { return AName + QStringLiteral(".edl"); }

QString TyaTaskManager::MakeIgnoreListFileName(const QString &AName) const { return AName + QStringLiteral(".ils"); }

QString TyaTaskManager::MakeBatchUrlListFileName(const QString &AName) const { return AName + QStringLiteral(".bls"); }

QString TyaTaskManager::MakeTagListFileName(const QString &AName) const { return AName + QStringLiteral(".tls"); }

QString TyaTaskManager::MakeTaskFileName(const QString &AName) const { return AName + cTaskFileExt; }

QString TyaTaskManager::GetTasksPath() const { return DataPath(QStringLiteral("Tasks/")); }

QString TyaTaskManager::DefaultTaskName() const {
  return SafeTaskName(GetLangStr(QStringLiteral("rsTaskNameDefault"), QStringLiteral("Default")));
}

// The task is read from disk before its data event, so values changed in memory but not saved are
// replaced when its file exists. With no current task only the index event is raised.
void TyaTaskManager::DoItemIndexChanged() {
  if (TyaTaskItem *item = CurItem()) {
    item->Read();
    DoDataChanged(item);
  }
  if (FOnItemIndexChanged)
    FOnItemIndexChanged(this);
}

void TyaTaskManager::DoBeforeSave(TyaTaskItem *AItem) {
  if (FOnBeforeSave)
    FOnBeforeSave(AItem);
}

void TyaTaskManager::DoDataChanged(TyaTaskItem *AItem) {
  if (FOnDataChanged)
    FOnDataChanged(AItem);
}

// Points the task at other files without renaming or copying any on disk. The paths are set before
// the event, so its handler sees the new ones.
void TyaTaskManager::DoItemNameChanged(TyaTaskItem *ASender) {
  const QString folder = GetTasksPath();
  const QString &name = ASender->Name();
  // A task listed from "Photos.TSK" keeps using the files as they are named.
  ASender->SetTaskFileName(ExistingFileName(folder + MakeTaskFileName(name)));
  ASender->SetDownloadListFileName(ExistingFileName(folder + MakeDownloadListFileName(name)));
  ASender->SetIgnoreListFileName(ExistingFileName(folder + MakeIgnoreListFileName(name)));
  ASender->SetBatchUrlListFileName(ExistingFileName(folder + MakeBatchUrlListFileName(name)));
  ASender->SetTagListFileName(ExistingFileName(folder + MakeTagListFileName(name)));
  if (FOnItemNameChanged)
    FOnItemNameChanged(ASender);
}

void TyaTaskManager::DoChange() {
  if (FLockCount <= 0 && FOnChange)
    FOnChange(this);
}

// Of two nested update blocks, the inner end lowers the count from 2 to 1 and raises nothing; the
// outer one reaches 0 and raises a single change event.
void TyaTaskManager::EndUpdate() {
  --FLockCount;
  DoChange();
}

// An index outside the list is accepted and makes CurItem return null. Setting the index already
// held does nothing, so it does not reload the task.
void TyaTaskManager::SetItemIndex(int AValue) {
  if (AValue == FItemIndex)
    return;
  FItemIndex = AValue;
  DoItemIndexChanged();
}

TyaTaskItem *TyaTaskManager::CurItem() const {
  return FTaksList->CheckIndex(FItemIndex) ? FTaksList->Items(FItemIndex) : nullptr;
}

// An existing task is returned as it is, with ATitle ignored. For a new one the handler must be
// set before SetName, because the name change is what gives the item its file names.
TyaTaskItem *TyaTaskManager::FindOrAddItem(const QString &AName, const QString &ATitle) {
  const QString name = SafeTaskName(AName);
  const int index = FTaksList->IndexOfName(name);
  if (index >= 0)
    return FTaksList->Items(index);
  TyaTaskItem *item = FTaksList->AddItem();
  item->SetOnNameChanged([this](TyaTaskItem *ASender) { DoItemNameChanged(ASender); });
  item->SetName(name);
  if (!ATitle.isEmpty())
    item->SetTitle(ATitle);
  DoChange();
  return item;
}

TyaTaskItem *TyaTaskManager::AddTaskFile(const QString &AFileName) {
  return FindOrAddItem(TaskNameOfFile(AFileName), QString());
}

void TyaTaskManager::SelectItem(const TyaTaskItem *AItem) { SetItemIndex(FTaksList->IndexOfItem(AItem)); }

// Adds the tasks in sorted order under one update lock, so that many files raise a single change
// event. When files are found no task is selected here; CheckDefault can do that afterwards.
void TyaTaskManager::InitTasks() {
  BeginUpdate();
  TyaStringList files;
  ListFolderFiles(GetTasksPath(), files, cTaskFileExt);
  files.SetSorted(true);
  for (int i = 0; i < files.Count(); ++i)
    AddTaskFile(files.Strings(i));
  EndUpdate();
  if (Count() == 0)
    SelectDefault();
}

void TyaTaskManager::SelectDefault() { SelectItem(FindOrAddItem(DefaultTaskName(), QString())); }

void TyaTaskManager::CheckDefault() {
  if (!CurItem())
    SelectDefault();
}

void TyaTaskManager::MoveByName(const QString &AName) {
  const int index = FTaksList->IndexOfName(SafeTaskName(AName));
  if (index >= 0)
    SetItemIndex(index);
}

TyaTaskItem *TyaTaskManager::NewTask(const QString &AName) {
  TyaTaskItem *item = FindOrAddItem(AName, QString());
  SelectItem(item);
  return item;
}

TyaTaskFileDialog TyaTaskManager::FileDialog() const {
  return TyaTaskFileDialog{
      GetLangStr(QStringLiteral("rsTaskFilters"), QStringLiteral("Task file (*.tsk)|*.tsk|Any file (*.*)|*.*")),
      cTaskFileExt, GetTasksPath()};
}

void TyaTaskManager::Open(const QString &AFileName) {
  QString fileName = AFileName;
  if (fileName.isEmpty() && !(FOnOpenDialog && FOnOpenDialog(this, FileDialog(), fileName)))
    return;
  if (fileName.isEmpty())
    return;
  SelectItem(AddTaskFile(fileName));
}

// Rights are narrowed only on a folder made here; an existing one keeps its own. The result is
// also false when the folder was made but its rights could not be set.
bool TyaTaskManager::ForceTasksPath() const {
  const QString folder = GetTasksPath();
  if (QFileInfo(folder).isDir())
    return true;
  // Tasks keep their start URLs and lists as typed, a login included: only their owner reads them.
  return QDir().mkpath(folder) &&
         QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TyaTaskManager::SaveItem(TyaTaskItem *AItem) {
  DoBeforeSave(AItem);
  AItem->Write();
}

void TyaTaskManager::Save() {
  if (CurItem() && ForceTasksPath())
    SaveItem(CurItem());
}

// The order matters: settle the name, ask, drop a replaced list entry, rename, then write, since
// the rename points the task at the files to be written. The files under the former name stay on
// disk.
void TyaTaskManager::SaveAs(const QString &AFileName) {
  if (!CurItem() || !ForceTasksPath())
    return;
  QString fileName = AFileName;
  if (fileName.isEmpty() && !(FOnSaveDialog && FOnSaveDialog(this, FileDialog(), fileName)))
    return;
  if (fileName.isEmpty())
    return;
  QString name = SafeTaskName(TaskNameOfFile(fileName));
  // Ask also when only the task folder holds a task of that name: its files are the ones
  // that get replaced, wherever the dialog pointed. Names differing only in letter case are one
  // task, kept under the spelling of its files.
  bool taskExists = false;
  for (const QString &onDisk : TaskNamesOnDisk())
    if (onDisk.compare(name, Qt::CaseInsensitive) == 0) {
      // With "photos.tsk" on disk, a chosen "Photos" becomes "photos", so the existing files are
      // replaced and no second set differing only in case appears.
      name = onDisk;
      taskExists = true;
      break;
    }
  if ((QFileInfo::exists(fileName) || taskExists) &&
      !ConfirmBox(GetLangStr(QStringLiteral("rsAskForTaskExists"),
                             QStringLiteral("The task has already exists, Do you want to replace it?")),
                  QStringLiteral("Hint")))
    return;
  TyaTaskItem *current = CurItem();
  // The replaced task leaves the list, so that no two entries share one set of files.
  const int replaced = FTaksList->IndexOfName(name);
  if (replaced >= 0 && FTaksList->Items(replaced) != current) {
    FTaksList->RemoveItem(replaced);
    // Removing an earlier entry shifts the current one: with the current task at 2 and the
    // replaced one at 0, it moves to 1. The field is set directly because SetItemIndex would read
    // the task from disk and lose the values about to be saved.
    FItemIndex = FTaksList->IndexOfItem(current);
    DoChange();
  }
  current->SetName(name);
  SaveItem(current);
}

void TyaTaskManager::Delete() {
  const TyaTaskItem *item = CurItem();
  if (!item || item->Name().compare(DefaultTaskName(), Qt::CaseInsensitive) == 0)
    return;
  const int index = FItemIndex;
  FTaksList->DeleteItem(index);
  // The new index differs from the held one, so the previous task is loaded and the index event
  // raised: from 2 to 1, or from 0 to -1, which means no current task.
  SetItemIndex(index - 1);
  DoChange();
}

QStringList TyaTaskManager::TaskNamesOnDisk() const {
  TyaStringList files;
  ListFolderFiles(GetTasksPath(), files, cTaskFileExt);
  QStringList names;
  for (int i = 0; i < files.Count(); ++i)
    names << TaskNameOfFile(files.Strings(i));
  return names;
}

// With "Untitled" and "UNTITLED1" on disk, numbers 0 and 1 are taken and "Untitled2" is returned.
// An empty result means that no name up to the limit was free.
QString TyaTaskManager::GetUniqueName() const {
  const QString base = SafeTaskName(GetLangStr(QStringLiteral("rsNewTaskName"), QStringLiteral("Untitled")));
  QSet<QString> taken;
  for (const QString &name : TaskNamesOnDisk())
    taken.insert(name.toCaseFolded());
  for (int number = 0; number <= cMaxUniqueNameTries; ++number) {
    const QString name = number == 0 ? base : base + QString::number(number);
    if (!taken.contains(name.toCaseFolded()))
      return name;
  }
  return QString();
}

// Raises the data event without reading the file, so unlike a new selection it keeps unsaved
// values.
void TyaTaskManager::ForceChange() {
  if (TyaTaskItem *item = CurItem())
    DoDataChanged(item);
}
