// Task files and the task manager: round trips on disk, defaults, events, the file dialogs,
// deletion, unique names and names that try to leave the task folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Lib/Download/yUrlInfo.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yLangStr.h"
#include "app/uUtils.h"
#include "app/yTask.h"
#include "tests/app/AppTestFiles.h"
#include "tests/support/TestHome.h"

namespace {
// Each test gets its own home folder, manager and event list. The manager's callbacks write into
// the list, so a test can compare which events came and in what order.
class TaskTest : public ::testing::Test {
protected:
  // Every event becomes one string, with the task's name after a colon where the event passes an
  // item. Tests that need another reaction to a save replace the BeforeSave callback, and then
  // that event is no longer recorded.
  void SetUp() override {
    FManager.SetOnChange([this](TyaTaskManager *) { FEvents << QStringLiteral("Change"); });
    FManager.SetOnItemIndexChanged([this](TyaTaskManager *) { FEvents << QStringLiteral("Index"); });
    FManager.SetOnDataChanged([this](TyaTaskItem *AItem) { FEvents << QStringLiteral("Data:") + AItem->Name(); });
    FManager.SetOnBeforeSave([this](TyaTaskItem *AItem) { FEvents << QStringLiteral("BeforeSave:") + AItem->Name(); });
    FManager.SetOnItemNameChanged([this](TyaTaskItem *AItem) { FEvents << QStringLiteral("Name:") + AItem->Name(); });
  }
  // The confirm handler and the language table are set through free functions and outlive the
  // test. A table left behind would change the translated default names that other tests expect.
  void TearDown() override {
    SetConfirmBoxHandler(nullptr);
    ClearLangTable();
  }

  QString Tasks() const { return FHome.Path() + QStringLiteral("Tasks/"); }
  // Returns the full path of the written file, which a test can look for in an error message.
  QString WriteTask(const QString &AFileName, const QByteArray &AContent) const {
    return FHome.WriteFile(QStringLiteral("Tasks/") + AFileName, AContent);
  }
  // The names come in the manager's own order, so comparing them also checks the position of each
  // task.
  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < FManager.Count(); ++i)
      names << FManager.Items(i)->Name();
    return names;
  }
  // Every file below the program folder, relative to it, sorted.
  QStringList FilesOnDisk() const {
    QStringList files;
    // Hidden files are included because a task name may begin with a dot: ".._.._evil.tsk" would
    // otherwise be missing from the result.
    QDirIterator it(FHome.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << it.next().mid(FHome.Path().size());
    // The iterator promises no order. This sort is case-sensitive and puts capitals first, so
    // "Other.TSK" comes before "Other.bls".
    files.sort();
    return files;
  }

  // The home folder is declared before the manager, so it is constructed first and destroyed after
  // it.
  TestHome FHome;
  TyaTaskManager FManager;
  QStringList FEvents;
};

// The values are set, saved, checked as raw bytes and then read by a second manager. The raw
// checks fix the file format, which a round trip alone would not reveal.
TEST_F(TaskTest, EveryParameterSurvivesSaveAndLoad) {
  FManager.InitTasks();
  // NewTask also makes the task the current one, and that is the one Save writes.
  TyaTaskItem *item = FManager.NewTask(QStringLiteral("Photos"));
  item->SetTitle(QStringLiteral("Holiday photos"));
  TyaTaskItemInfo &info = *item->ItemInfo();
  info.SetIncludeKeys(QStringLiteral("beach sun"));
  info.SetExcludeKeys(QStringLiteral("thumb"));
  info.SetFilterFileSize(250);
  info.SetFileSizeOper(QStringLiteral(">"));
  info.SetSavePath(QStringLiteral("/srv/photos/\u00E9t\u00E9"));
  info.SetFileTypes(QStringLiteral(".jpg;.png"));
  info.SetMaxDepth(3);
  info.SetUrl(QStringLiteral("http://www.morvale.example/gallery?a=1&b=2"));
  info.SetBatchMode(true);
  info.SetOnlyThisSite(false);
  info.SetAutoSetDir(true);
  info.SetIgnoreExists(true);
  info.SetIgnoreExistedUrl(false);
  info.SetSaveType(2);
  info.SetLimits(0);
  info.SetTagMode(3);
  info.SetTagLevel(4);
  // This list uses bare line feeds, and the next one uses CR LF without an end on its last line.
  // Both have to reach the disk in the same form.
  info.SetIgnoreList(QStringLiteral("ads\nbanner\u00E4\n"));
  info.SetBatchUrlList(QStringLiteral("http://a.example/1\r\nhttp://a.example/2"));
  // The tag list is the one value set here that is not saved. After reloading it is expected to be
  // empty.
  info.SetTagList(QStringLiteral("kept in memory only"));
  FManager.Save();

  // Keys in their fixed order, booleans as 1/0; lists as CR LF lines in UTF-8 without a mark.
  const QString tsk = QString::fromUtf8(ReadBytes(Tasks() + QStringLiteral("Photos.tsk")));
  // The three lists do not appear among the keys: the ignore list and the batch list have files of
  // their own.
  EXPECT_EQ(IniLineKeys(Tasks() + QStringLiteral("Photos.tsk")),
            QStringList({QStringLiteral("[Default]"), QStringLiteral("Title"), QStringLiteral("IncludeKeys"),
                         QStringLiteral("ExcludeKeys"), QStringLiteral("FilterFileSize"),
                         QStringLiteral("FileSizeOper"), QStringLiteral("SavePath"), QStringLiteral("FileTypes"),
                         QStringLiteral("MaxDepth"), QStringLiteral("Url"), QStringLiteral("BatchMode"),
                         QStringLiteral("OnlyThisSite"), QStringLiteral("AutoSetDir"), QStringLiteral("IgnoreExists"),
                         QStringLiteral("IgnoreExistedUrl"), QStringLiteral("SaveType"), QStringLiteral("Limits"),
                         QStringLiteral("TagMode"), QStringLiteral("TagLevel")}));
  EXPECT_TRUE(tsk.contains(QStringLiteral("BatchMode=1")));
  EXPECT_TRUE(tsk.contains(QStringLiteral("OnlyThisSite=0")));
  EXPECT_EQ(ReadBytes(Tasks() + QStringLiteral("Photos.ils")), QByteArray("ads\r\nbanner\xC3\xA4\r\n"));
  // The second address had no line end when it was set and gains one in the file.
  EXPECT_EQ(ReadBytes(Tasks() + QStringLiteral("Photos.bls")),
            QByteArray("http://a.example/1\r\nhttp://a.example/2\r\n"));

  // A new manager knows nothing but the files, so the values below cannot come from memory.
  TyaTaskManager reloaded;
  reloaded.InitTasks();
  // The task is found although the name is given in lower case, and it keeps its own spelling
  // "Photos".
  reloaded.MoveByName(QStringLiteral("photos"));
  const TyaTaskItem *read = reloaded.CurItem();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Name(), QStringLiteral("Photos"));
  EXPECT_EQ(read->Title(), QStringLiteral("Holiday photos"));
  const TyaTaskItemInfo &back = *read->ItemInfo();
  EXPECT_EQ(back.IncludeKeys(), info.IncludeKeys());
  EXPECT_EQ(back.ExcludeKeys(), info.ExcludeKeys());
  EXPECT_EQ(back.FilterFileSize(), 250);
  EXPECT_EQ(back.FileSizeOper(), QStringLiteral(">"));
  EXPECT_EQ(back.SavePath(), info.SavePath());
  EXPECT_EQ(back.FileTypes(), info.FileTypes());
  EXPECT_EQ(back.MaxDepth(), 3);
  EXPECT_EQ(back.Url(), info.Url());
  EXPECT_TRUE(back.BatchMode());
  EXPECT_FALSE(back.OnlyThisSite());
  EXPECT_TRUE(back.AutoSetDir());
  EXPECT_TRUE(back.IgnoreExists());
  EXPECT_FALSE(back.IgnoreExistedUrl());
  EXPECT_EQ(back.SaveType(), 2);
  EXPECT_EQ(back.Limits(), 0);
  EXPECT_EQ(back.TagMode(), 3);
  EXPECT_EQ(back.TagLevel(), 4);
  // The lists are compared with literals and not with the source object, because they come back
  // with the line ends of the file instead of those that were set.
  EXPECT_EQ(back.IgnoreList(), QStringLiteral("ads\r\nbanner\u00E4\r\n"));
  EXPECT_EQ(back.BatchUrlList(), QStringLiteral("http://a.example/1\r\nhttp://a.example/2\r\n"));
  EXPECT_EQ(back.TagList(), QString());
}

TEST_F(TaskTest, MissingKeysReadAsTheirDefaults) {
  // A number that cannot be parsed and three values outside their ranges stand in for damaged
  // input. Keys that are not listed test the plain defaults.
  WriteTask(QStringLiteral("Bare.tsk"), "[Default]\nMaxDepth=not a number\nSaveType=7\nLimits=-1\nTagMode=4\n");
  // The file starts with a UTF-8 byte order mark, uses bare line feeds and lacks the last line
  // end. Reading gives "one\r\ntwo\r\n", without the mark.
  WriteTask(QStringLiteral("Bare.ils"), "\xEF\xBB\xBFone\ntwo");
  FManager.InitTasks();
  const TyaTaskItem *item = FManager.Items(0);
  // InitTasks leaves no task selected when the folder holds some, so the task is selected here
  // before its parameters are checked.
  FManager.SetItemIndex(0);
  const TyaTaskItemInfo &info = *item->ItemInfo();
  EXPECT_EQ(item->Title(), QStringLiteral("Bare"));
  // The file exists but has no SavePath, so the task's name takes its place. A task without a file
  // keeps an empty path instead, see NewTaskReadsNothingUntilItsFileExists.
  EXPECT_EQ(info.SavePath(), QStringLiteral("Bare"));
  EXPECT_EQ(info.FileTypes(), GetUrlInfo()->GetDefaultFileTypes());
  // Without this check the comparison above would also pass if both sides were empty.
  EXPECT_FALSE(info.FileTypes().isEmpty());
  // "not a number" gives the default depth 9, not 0.
  EXPECT_EQ(info.MaxDepth(), 9);
  EXPECT_EQ(info.FilterFileSize(), 0);
  EXPECT_EQ(info.Url(), QString());
  EXPECT_FALSE(info.BatchMode());
  EXPECT_TRUE(info.OnlyThisSite());
  EXPECT_FALSE(info.AutoSetDir());
  EXPECT_FALSE(info.IgnoreExists());
  EXPECT_TRUE(info.IgnoreExistedUrl());
  // Out-of-range values are stored but read through the guarded getters.
  EXPECT_EQ(info.SaveType(), 0);
  EXPECT_EQ(info.Limits(), 1);
  EXPECT_EQ(info.TagMode(), 2);
  EXPECT_EQ(info.TagLevel(), 1);
  EXPECT_EQ(info.IgnoreList(), QStringLiteral("one\r\ntwo\r\n"));
  EXPECT_EQ(info.BatchUrlList(), QString());

  // Saving writes what the getters return, so the file is corrected on the way: SaveType 7 becomes
  // 0, Limits -1 becomes 1 and TagMode 4 becomes 2. The title that was filled in from the name is
  // written as well.
  FManager.Save();
  const QByteArray tsk = ReadBytes(Tasks() + QStringLiteral("Bare.tsk"));
  for (const char *written : {"SaveType=0", "Limits=1", "TagMode=2", "MaxDepth=9", "Title=Bare"})
    EXPECT_TRUE(tsk.contains(written)) << written;
}

// A parameter file cut short by a full disk or overwritten holds no choice of anyone's: the task
// gets a new task's values (the save path stays empty, so the default folder is used, never a
// folder named after the task), its list files still count, and the file is named. A sound file
// reads as before.
TEST_F(TaskTest, ADamagedParameterFileGivesANewTasksValuesAndIsNamed) {
  // Reason is the part of the message that tells the kinds of damage apart.
  struct Case {
    const char *Content;
    const char *Reason; // nullptr: sound
  };
  // The literal is split after "\x7f" because a hex escape takes in every hex digit that follows,
  // and the E of "ELF" is one. The third row has readable keys but no section header, and that
  // alone makes the file count as damaged.
  const Case cases[] = {
      {"", "the file is empty"},
      {"\x7f"
       "ELF\x02\x01\x01\x00\x00\x00garbage\nSavePath=elsewhere\n",
       "no [Default] section"},
      {"Url=http://x.example/\nSavePath=elsewhere\n", "no [Default] section"},
      {"[Default]\nUrl=http://x.example/\n", nullptr},
  };
  // The list file is written once and stays sound in every case, so it has to be read even when
  // the parameter file is rejected.
  WriteTask(QStringLiteral("Default.ils"), "kept\r\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Content);
    const QString fileName = WriteTask(QStringLiteral("Default.tsk"), QByteArray(c.Content));
    // A manager per case makes sure that the parameters are read from the file just written.
    TyaTaskManager manager;
    manager.InitTasks();
    manager.MoveByName(QStringLiteral("Default"));
    const TyaTaskItem *item = manager.CurItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ItemInfo()->IgnoreList(), QStringLiteral("kept\r\n"));
    // The sound file lacks SavePath and Title too. It reports no problem and its path falls back
    // to the task's name, which is the difference to the damaged ones.
    if (!c.Reason) {
      EXPECT_EQ(item->ReadProblem(), QString());
      EXPECT_EQ(item->ItemInfo()->SavePath(), QStringLiteral("Default"));
      EXPECT_EQ(item->ItemInfo()->Url(), QStringLiteral("http://x.example/"));
      continue;
    }
    // The path stays empty, neither "elsewhere" from the file nor "Default" from the task's name.
    EXPECT_EQ(item->ItemInfo()->SavePath(), QString());
    EXPECT_EQ(item->ItemInfo()->Url(), QString());
    EXPECT_EQ(item->ItemInfo()->MaxDepth(), 9);
    EXPECT_EQ(item->Title(), QStringLiteral("Default"));
    // The message has to name the full path as well as the reason, so that the user can find the
    // file.
    EXPECT_TRUE(item->ReadProblem().contains(fileName)) << item->ReadProblem().toStdString();
    EXPECT_TRUE(item->ReadProblem().contains(QLatin1String(c.Reason))) << item->ReadProblem().toStdString();
  }
}

// Shows the point at which a task starts to take values from disk. An empty SavePath means that no
// file was read, since reading one without that key would give the task's name.
TEST_F(TaskTest, NewTaskReadsNothingUntilItsFileExists) {
  FManager.InitTasks();
  const TyaTaskItem *item = FManager.NewTask(QStringLiteral("Fresh"));
  EXPECT_EQ(item->ItemInfo()->SavePath(), QString());
  EXPECT_EQ(item->Title(), QStringLiteral("Fresh"));
  // All five file names are made from the task's name and the task folder, and they are known
  // before any of the files exists.
  EXPECT_EQ(item->TaskFileName(), Tasks() + QStringLiteral("Fresh.tsk"));
  EXPECT_EQ(item->DownloadListFileName(), Tasks() + QStringLiteral("Fresh.edl"));
  EXPECT_EQ(item->IgnoreListFileName(), Tasks() + QStringLiteral("Fresh.ils"));
  EXPECT_EQ(item->BatchUrlListFileName(), Tasks() + QStringLiteral("Fresh.bls"));
  EXPECT_EQ(item->TagListFileName(), Tasks() + QStringLiteral("Fresh.tls"));

  WriteTask(QStringLiteral("Other.tsk"), "[Default]\nUrl=http://x.example/\n");
  // Only "Other.tsk" was written, and the new task is called "other". The expectation relies on a
  // file system that tells the two spellings apart.
  FManager.NewTask(QStringLiteral("other"));
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("other"));
  EXPECT_EQ(FManager.CurItem()->ItemInfo()->SavePath(), QString()) << "other.tsk is not Other.tsk on this system";
  WriteTask(QStringLiteral("other.tsk"), "[Default]\nUrl=http://x.example/\n");
  // Selecting the task that is already current does nothing, so the selection is dropped first.
  // Moving back then reads the file that has appeared in the meantime.
  FManager.SetItemIndex(-1);
  FManager.MoveByName(QStringLiteral("OTHER"));
  EXPECT_EQ(FManager.CurItem()->ItemInfo()->SavePath(), QStringLiteral("other"));
  EXPECT_EQ(FManager.CurItem()->ItemInfo()->Url(), QStringLiteral("http://x.example/"));
}

TEST_F(TaskTest, InitTasksAddsTheFolderAlphabeticallyWithOneChange) {
  // The set mixes an upper-case extension, two names that differ only in case and a file of
  // another type. Three tasks come out of five files: "BETA" is taken as the same task as "beta",
  // and "notes.txt" is ignored.
  for (const char *name : {"beta.tsk", "Alpha.tsk", "gamma.TSK", "BETA.tsk", "notes.txt"})
    WriteTask(QString::fromLatin1(name), "[Default]\n");
  FManager.InitTasks();
  EXPECT_EQ(Names(), QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
  // Each task announces its name, while the change of the list is raised once at the end and not
  // per task.
  EXPECT_EQ(FEvents, QStringList({QStringLiteral("Name:Alpha"), QStringLiteral("Name:beta"),
                                  QStringLiteral("Name:gamma"), QStringLiteral("Change")}));
  EXPECT_EQ(FManager.ItemIndex(), -1) << "the folder's tasks exist, so no default task is made";

  FEvents.clear();
  // The name exists in another spelling, so NewTask selects that entry and adds none. The list
  // does not change, and so there is no "Change" among the events.
  FManager.NewTask(QStringLiteral("ALPHA"));
  EXPECT_EQ(FManager.Count(), 3);
  EXPECT_EQ(FManager.ItemIndex(), 0);
  EXPECT_EQ(FEvents, QStringList({QStringLiteral("Data:Alpha"), QStringLiteral("Index")}));

  // Writing the current index again neither re-reads nor raises anything.
  FEvents.clear();
  FManager.SetItemIndex(0);
  FManager.Open(Tasks() + QStringLiteral("Alpha.tsk"));
  FManager.MoveByName(QStringLiteral("alpha"));
  EXPECT_TRUE(FEvents.isEmpty());
  // ForceChange raises the data event for the current task although the index stays the same.
  FManager.ForceChange();
  EXPECT_EQ(FEvents, QStringList({QStringLiteral("Data:Alpha")}));
}

TEST_F(TaskTest, EmptyOrMissingFolderGivesTheDefaultTaskInMemory) {
  FManager.InitTasks();
  EXPECT_EQ(Names(), QStringList({QStringLiteral("Default")}));
  EXPECT_EQ(FManager.ItemIndex(), 0);
  // Making the default task does not touch the disk. The folder is created when something is
  // saved.
  EXPECT_FALSE(QDir(Tasks()).exists());

  // The default task's name is translated.
  SetLangTable({{QStringLiteral("rsTaskNameDefault"), QStringLiteral("Standard")}});
  // The manager is created and initialised after the table is set, because the translated name is
  // looked up when the default task is made.
  TyaTaskManager german;
  german.InitTasks();
  EXPECT_EQ(german.CurItem()->Name(), QStringLiteral("Standard"));
}

TEST_F(TaskTest, DeleteRemovesFilesAndMovesToThePreviousTask) {
  // Each task gets all five kinds of files, so one that Delete overlooks is noticed.
  for (const char *ext : {".tsk", ".edl", ".ils", ".bls", ".tls"}) {
    WriteTask(QStringLiteral("A") + QLatin1String(ext), "[Default]\n");
    WriteTask(QStringLiteral("B") + QLatin1String(ext), "[Default]\n");
  }
  WriteTask(QStringLiteral("Default.tsk"), "[Default]\n");
  FManager.InitTasks();
  // The positions used below rest on this order, so the test stops here if it is wrong.
  ASSERT_EQ(Names(), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Default")}));

  FManager.SetItemIndex(1);
  FEvents.clear();
  FManager.Delete();
  EXPECT_EQ(Names(), QStringList({QStringLiteral("A"), QStringLiteral("Default")}));
  EXPECT_EQ(FManager.ItemIndex(), 0);
  // By the time the list change is raised, the previous task is already selected and its data
  // announced. A listener therefore does not see the deleted task as the current one.
  EXPECT_EQ(FEvents, QStringList({QStringLiteral("Data:A"), QStringLiteral("Index"), QStringLiteral("Change")}));
  for (const char *ext : {".tsk", ".edl", ".ils", ".bls", ".tls"}) {
    EXPECT_FALSE(QFile::exists(Tasks() + QStringLiteral("B") + QLatin1String(ext))) << ext;
    // The files of the neighbour are checked too, so that a deletion that reaches too far is
    // noticed.
    EXPECT_TRUE(QFile::exists(Tasks() + QStringLiteral("A") + QLatin1String(ext))) << ext;
  }

  // Deleting index 0 leaves no current task; CheckDefault selects the default one.
  FManager.Delete();
  // There is no task before index 0, so the index becomes -1 and CurItem returns null. Callers
  // have to expect that after a deletion.
  EXPECT_EQ(FManager.ItemIndex(), -1);
  EXPECT_EQ(FManager.CurItem(), nullptr);
  FManager.CheckDefault();
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Default"));

  // The default task is never deleted.
  FManager.Delete();
  // The call is ignored without an error: both the entry and its file stay.
  EXPECT_EQ(Names(), QStringList({QStringLiteral("Default")}));
  EXPECT_TRUE(QFile::exists(Tasks() + QStringLiteral("Default.tsk")));
}

TEST_F(TaskTest, EmptyListsStillWriteEmptyListFiles) {
  FManager.InitTasks();
  FManager.Save();
  // BeforeSave is the last event, so the save itself raises nothing after it.
  EXPECT_EQ(FEvents.last(), QStringLiteral("BeforeSave:Default"));
  for (const char *file : {"Default.ils", "Default.bls"}) {
    // ReadBytes returns an empty array for a missing file as well, so the existence of each file
    // has to be checked separately.
    EXPECT_TRUE(QFile::exists(Tasks() + QLatin1String(file))) << file;
    EXPECT_EQ(ReadBytes(Tasks() + QLatin1String(file)), QByteArray()) << file;
  }
  // The default task was made in memory and has no title of its own, so the key is written with an
  // empty value. Either line end is accepted here.
  EXPECT_TRUE(ReadBytes(Tasks() + QStringLiteral("Default.tsk")).contains("Title=\r\n") ||
              ReadBytes(Tasks() + QStringLiteral("Default.tsk")).contains("Title=\n"))
      << "the stored title, not the name fallback";
}

// A start URL may hold a login: the folder of the task files is made for its owner only.
TEST_F(TaskTest, TheTaskFolderIsMadeForItsOwnerOnly) {
  FManager.InitTasks();
  // The folder does not exist before this call, so its permissions are the ones that saving gives
  // it.
  FManager.Save();
  ASSERT_TRUE(QFile::exists(Tasks() + QStringLiteral("Default.tsk")));
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  // None of the six group and other bits may be set. The owner's bits are masked out and not
  // checked here.
  EXPECT_EQ(QFileInfo(Tasks()).permissions() & others, QFileDevice::Permissions());
}

TEST_F(TaskTest, BeforeSaveRunsBeforeTheFilesAreWritten) {
  FManager.InitTasks();
  // This replaces the callback of the fixture. It changes the address at the last moment, as a
  // window would that stores its fields on this event.
  FManager.SetOnBeforeSave(
      [](TyaTaskItem *AItem) { AItem->ItemInfo()->SetUrl(QStringLiteral("http://late.example/")); });
  FManager.Save();
  EXPECT_TRUE(ReadBytes(Tasks() + QStringLiteral("Default.tsk")).contains("Url=http://late.example/"));
}

TEST_F(TaskTest, SaveAsRenamesAndAsksBeforeReplacing) {
  QStringList questions;
  // The handler captures this by reference, so assigning it later changes the answer to the
  // following questions.
  bool answer = false;
  SetConfirmBoxHandler([&](const QString &AText, const QString &ACaption) {
    questions << ACaption + QLatin1Char('|') + AText;
    return answer;
  });
  FManager.InitTasks();
  FManager.CurItem()->ItemInfo()->SetUrl(QStringLiteral("http://one.example/"));
  FManager.Save();

  // A new name: no question; the old files stay and come back at the next start.
  FEvents.clear();
  // Of the path only the base name counts: the task becomes "Renamed" and its files go to the task
  // folder.
  FManager.SaveAs(QStringLiteral("/somewhere/else/Renamed.tsk"));
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Renamed"));
  // The name changes before BeforeSave is raised, so a handler that writes files of its own
  // already sees the new file names.
  EXPECT_EQ(FEvents, QStringList({QStringLiteral("Name:Renamed"), QStringLiteral("BeforeSave:Renamed")}));
  EXPECT_TRUE(QFile::exists(Tasks() + QStringLiteral("Renamed.tsk")));
  EXPECT_TRUE(QFile::exists(Tasks() + QStringLiteral("Default.tsk")));
  EXPECT_FALSE(QFile::exists(QStringLiteral("/somewhere/else/Renamed.tsk")));

  // The chosen file exists: asked with the untranslated caption "Hint"; Cancel changes nothing.
  const QString chosen = FHome.WriteFile(QStringLiteral("elsewhere/Other.tsk"), "[Default]\n");
  FManager.SaveAs(chosen);
  // ASSERT protects the access to element 0 on the next line.
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0], QStringLiteral("Hint|The task has already exists, Do you want to replace it?"));
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Renamed"));
  EXPECT_FALSE(QFile::exists(Tasks() + QStringLiteral("Other.tsk")));

  // Only the task folder holds a task of that name: its files would be replaced, so ask too.
  FManager.SaveAs(QStringLiteral("/nowhere/Default.tsk"));
  // The chosen path does not exist, yet the question comes, because the file that would be
  // overwritten is the one in the task folder.
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Renamed"));

  // OK replaces it; the replaced entry leaves the list so that no two entries share files.
  FManager.InitTasks();
  // A second InitTasks keeps the entry that is already listed and adds "Default" from the disk
  // behind it. This sets up two entries, one of which is about to take the other's name.
  ASSERT_EQ(Names(), QStringList({QStringLiteral("Renamed"), QStringLiteral("Default")}));
  answer = true;
  FManager.SaveAs(QStringLiteral("/nowhere/Default.tsk"));
  // The remaining entry is the former "Renamed" under its new name, still current and now at index
  // 0. Its address in the file shows which of the two survived.
  EXPECT_EQ(Names(), QStringList({QStringLiteral("Default")}));
  EXPECT_EQ(FManager.ItemIndex(), 0);
  EXPECT_TRUE(ReadBytes(Tasks() + QStringLiteral("Default.tsk")).contains("Url=http://one.example/"));
}

TEST_F(TaskTest, DialogsAreCallbacksOfTheWindowLayer) {
  FManager.InitTasks();
  // Without a handler a dialog counts as cancelled.
  FManager.SaveAs();
  // Neither call may block or fail without a handler, and the list of tasks stays as it was.
  FManager.Open();
  EXPECT_EQ(Names(), QStringList({QStringLiteral("Default")}));

  TyaTaskFileDialog shown;
  QString answer;
  // One callback serves both dialogs. It keeps a copy of what the manager asked for and returns
  // false while the answer is empty, which stands for Cancel.
  const TyaTaskFileDialogEvent dialog = [&](TyaTaskManager *, const TyaTaskFileDialog &ADialog, QString &AFileName) {
    shown = ADialog;
    AFileName = answer;
    return !answer.isEmpty();
  };
  FManager.SetOnSaveDialog(dialog);
  FManager.SetOnOpenDialog(dialog);
  FManager.SaveAs();
  // The filter is a list of pairs, each a label and its pattern, all separated by "|".
  EXPECT_EQ(shown.Filter, QStringLiteral("Task file (*.tsk)|*.tsk|Any file (*.*)|*.*"));
  EXPECT_EQ(shown.DefaultExt, QStringLiteral(".tsk"));
  EXPECT_EQ(shown.InitialDir, Tasks());
  // The dialog was shown but cancelled, so not even the default task has been written.
  EXPECT_FALSE(QFile::exists(Tasks() + QStringLiteral("Default.tsk")));

  answer = QStringLiteral("/tmp/picked/Chosen.tsk");
  FManager.SaveAs();
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Chosen"));
  EXPECT_TRUE(QFile::exists(Tasks() + QStringLiteral("Chosen.tsk")));

  // Open takes only the name: the task folder's task of that name.
  answer = QStringLiteral("/elsewhere/Picked.task.tsk");
  FManager.Open();
  // Only the last extension is cut off: "Picked.task.tsk" gives the name "Picked.task", and the
  // task file gets ".tsk" added again.
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Picked.task"));
  EXPECT_EQ(FManager.CurItem()->TaskFileName(), Tasks() + QStringLiteral("Picked.task.tsk"));
}

TEST_F(TaskTest, UniqueNameConsultsOnlyTheFilesOnDisk) {
  FManager.InitTasks();
  FManager.NewTask(QStringLiteral("Untitled"));
  // A task of this name is in the list but has not been saved, and it does not count as taken.
  EXPECT_EQ(FManager.GetUniqueName(), QStringLiteral("Untitled"));
  // The files are empty on purpose, as their existence alone makes a name taken.
  WriteTask(QStringLiteral("Untitled.tsk"), "");
  WriteTask(QStringLiteral("Untitled1.tsk"), "");
  // The bare name is tried first and then numbers from 1 upwards, so with "Untitled" and
  // "Untitled1" on disk the result is "Untitled2".
  EXPECT_EQ(FManager.GetUniqueName(), QStringLiteral("Untitled2"));
  // The translated base name has no files yet and comes back without a number.
  SetLangTable({{QStringLiteral("rsNewTaskName"), QStringLiteral("Neu")}});
  EXPECT_EQ(FManager.GetUniqueName(), QStringLiteral("Neu"));
}

// Task names that differ only in letter case name one task: Save As onto it asks first and
// replaces its files under their own spelling; a new name skips names taken in any case.
TEST_F(TaskTest, NamesDifferingOnlyInCaseAreOneTask) {
  // The upper-case extensions make it visible whether a save reuses the existing files or puts new
  // ones with lower-case extensions next to them.
  WriteTask(QStringLiteral("Other.TSK"), "[Default]\nUrl=http://old.example/\n");
  WriteTask(QStringLiteral("Other.EDL"), "old list\n");
  QStringList questions;
  bool answer = false;
  SetConfirmBoxHandler([&](const QString &AText, const QString &) {
    questions << AText;
    return answer;
  });
  FManager.InitTasks();
  FManager.NewTask(QStringLiteral("Mine"))->ItemInfo()->SetUrl(QStringLiteral("http://new.example/"));
  // The callback writes the download list through the item's own file name. That shows whether the
  // name already points to the existing "Other.EDL" when BeforeSave runs.
  FManager.SetOnBeforeSave(
      [](TyaTaskItem *AItem) { WriteTextFileAtomic(AItem->DownloadListFileName(), QStringLiteral("new list\n")); });

  // A bare name and a full path in another spelling both have to lead to the question. With the
  // answer false, neither the task's name nor the old file changes.
  for (const QString &chosen : {QStringLiteral("Other"), QStringLiteral("/elsewhere/OTHER.tsk")}) {
    SCOPED_TRACE(chosen.toStdString());
    questions.clear();
    FManager.SaveAs(chosen);
    EXPECT_EQ(questions, QStringList{QStringLiteral("The task has already exists, Do you want to replace it?")});
    EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Mine"));
    EXPECT_TRUE(ReadBytes(Tasks() + QStringLiteral("Other.TSK")).contains("http://old.example/"));
  }

  answer = true;
  FManager.SaveAs(QStringLiteral("other"));
  // The task takes the spelling found on disk, not the "other" that was typed.
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Other"));
  EXPECT_EQ(Names(), QStringList({QStringLiteral("Other")}));
  EXPECT_TRUE(ReadBytes(Tasks() + QStringLiteral("Other.TSK")).contains("http://new.example/"));
  EXPECT_EQ(ReadBytes(Tasks() + QStringLiteral("Other.EDL")), "new list\n");
  // The complete listing shows that no second set of files appeared. The two list files are new
  // and follow the same spelling, and "Mine" left nothing behind because it was not saved under
  // that name.
  EXPECT_EQ(FilesOnDisk(), QStringList({QStringLiteral("Tasks/Other.EDL"), QStringLiteral("Tasks/Other.TSK"),
                                        QStringLiteral("Tasks/Other.bls"), QStringLiteral("Tasks/Other.ils")}));

  WriteTask(QStringLiteral("UNTITLED.TSK"), "");
  WriteTask(QStringLiteral("untitled1.tsk"), "");
  // "UNTITLED.TSK" and "untitled1.tsk" block "Untitled" and "Untitled1" although neither the name
  // nor the extension matches in case.
  EXPECT_EQ(FManager.GetUniqueName(), QStringLiteral("Untitled2"));
}

// Two tasks are added between the calls. The list change is held back until EndUpdate and then
// raised once for both.
TEST_F(TaskTest, BeginAndEndUpdateRaiseOneChange) {
  FManager.BeginUpdate();
  FManager.NewTask(QStringLiteral("One"));
  FManager.NewTask(QStringLiteral("Two"));
  EXPECT_FALSE(FEvents.contains(QStringLiteral("Change")));
  FManager.EndUpdate();
  EXPECT_EQ(FEvents.count(QStringLiteral("Change")), 1);
}

// The source holds values that differ from a new object's, so a member that is copied can be told
// from one that is not. Both objects work without a manager or files.
TEST_F(TaskTest, AssignCopiesTheCrawlParametersOnly) {
  TyaTaskItemInfo source;
  source.SetIncludeKeys(QStringLiteral("in"));
  source.SetExcludeKeys(QStringLiteral("out"));
  source.SetSavePath(QStringLiteral("path"));
  source.SetFileTypes(QStringLiteral(".gif"));
  source.SetMaxDepth(2);
  source.SetIgnoreList(QStringLiteral("ignore"));
  source.SetTagList(QStringLiteral("tags"));
  source.SetUrl(QStringLiteral("http://s.example/"));
  source.SetOnlyThisSite(false);
  // TagMode 9, and further down Limits 9 and SaveType 9, are outside their ranges. The target has
  // to show 2, 1 and 0 for them, the same substitutes that reading a file gives.
  source.SetTagMode(9);
  source.SetTagLevel(5);
  source.SetBatchMode(true);
  source.SetLimits(9);
  source.SetSaveType(9);
  source.SetAutoSetDir(true);
  source.SetIgnoreExists(true);
  source.SetFilterFileSize(7);
  source.SetFileSizeOper(QStringLiteral(">"));
  source.SetIgnoreExistedUrl(false);
  source.SetBatchUrlList(QStringLiteral("batch"));

  TyaTaskItemInfo target;
  target.Assign(source);
  EXPECT_EQ(target.IncludeKeys(), QStringLiteral("in"));
  EXPECT_EQ(target.ExcludeKeys(), QStringLiteral("out"));
  EXPECT_EQ(target.SavePath(), QStringLiteral("path"));
  EXPECT_EQ(target.FileTypes(), QStringLiteral(".gif"));
  EXPECT_EQ(target.MaxDepth(), 2);
  EXPECT_EQ(target.IgnoreList(), QStringLiteral("ignore"));
  EXPECT_EQ(target.TagList(), QStringLiteral("tags"));
  EXPECT_EQ(target.Url(), QStringLiteral("http://s.example/"));
  EXPECT_FALSE(target.OnlyThisSite());
  EXPECT_EQ(target.TagMode(), 2);
  EXPECT_EQ(target.TagLevel(), 5);
  EXPECT_TRUE(target.BatchMode());
  EXPECT_EQ(target.Limits(), 1);
  EXPECT_EQ(target.SaveType(), 0);
  // Not copied.
  EXPECT_FALSE(target.AutoSetDir());
  // The members from here on were set on the source but keep the defaults of a new object in the
  // target. IgnoreExistedUrl is the one whose default is true.
  EXPECT_FALSE(target.IgnoreExists());
  EXPECT_EQ(target.FilterFileSize(), 0);
  EXPECT_EQ(target.FileSizeOper(), QString());
  EXPECT_TRUE(target.IgnoreExistedUrl());
  EXPECT_EQ(target.BatchUrlList(), QString());
}

// Names from NewTask, from a file chosen anywhere, or from a language file never put a task's
// files outside the task folder.
TEST_F(TaskTest, HostileNamesKeepEveryFileInsideTheTaskFolder) {
  struct Case {
    const char *Name;
    const char *Expected;
  };
  // Slashes and control characters become "_", while dots and blanks stay: "../../evil" turns into
  // ".._.._evil". Without a slash the dots cannot lead to a parent folder, so even ".." is kept.
  // An empty name becomes "_".
  const Case cases[] = {
      {"../../evil", ".._.._evil"}, {"a/b", "a_b"}, {"/etc/passwd", "_etc_passwd"}, {"..", ".."}, {"", "_"},
      {"x\ny\x01z", "x_y_z"},       {"  ", "  "},
  };
  FManager.InitTasks();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const TyaTaskItem *item = FManager.NewTask(QString::fromUtf8(c.Name));
    EXPECT_EQ(item->Name(), QString::fromUtf8(c.Expected));
    // NewTask alone creates no file, so each task is saved to let its name reach the file system.
    FManager.Save();
  }
  // The current task, the last of the loop, is renamed here to the base name "up".
  FManager.SaveAs(QStringLiteral("/tmp/../../up.tsk"));
  SetLangTable({{QStringLiteral("rsTaskNameDefault"), QStringLiteral("../../default")}});
  TyaTaskManager translated;
  translated.InitTasks();
  // The folder holds tasks by now, so InitTasks makes no default task. CheckDefault brings in the
  // one with the translated name, and Save writes it.
  translated.CheckDefault();
  translated.Save();
  for (const QString &file : FilesOnDisk()) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_TRUE(file.startsWith(QStringLiteral("Tasks/")));
    // Exactly one slash means that the file lies directly in the task folder and not in a
    // subfolder made from its name.
    EXPECT_EQ(file.count(QLatin1Char('/')), 1);
  }
  // These two checks make sure that something was written at all, since the loop above would also
  // pass on an empty list.
  EXPECT_TRUE(QFile::exists(Tasks() + QStringLiteral(".._.._evil.tsk")));
  EXPECT_TRUE(QFile::exists(Tasks() + QStringLiteral("up.tsk")));
}

TEST_F(TaskTest, AFailedWriteReachesTheCaller) {
  FManager.InitTasks();
  FManager.CurItem()->ItemInfo()->SetIgnoreList(QStringLiteral("old"));
  FManager.Save();
  // A folder in place of the batch list makes that write fail; the parameter file was written
  // before, the ignore list keeps its old content.
  QFile::remove(Tasks() + QStringLiteral("Default.bls"));
  // The folder takes the exact name of the file to be written, so replacing it fails whatever
  // rights the user has.
  QDir().mkpath(Tasks() + QStringLiteral("Default.bls"));
  FManager.CurItem()->ItemInfo()->SetIgnoreList(QStringLiteral("new"));
  EXPECT_THROW(FManager.Save(), ETaskWriteError);
  // The ignore list already holds the new text when the batch list fails. The files are written
  // one after another, and a failure does not undo those that came before it.
  EXPECT_EQ(ReadBytes(Tasks() + QStringLiteral("Default.ils")), QByteArray("new\r\n"));

  QDir().mkpath(Tasks() + QStringLiteral("Broken.tsk"));
  FManager.NewTask(QStringLiteral("Broken"));
  EXPECT_THROW(FManager.Save(), ETaskWriteError);
  EXPECT_TRUE(QFileInfo(Tasks() + QStringLiteral("Broken.tsk")).isDir());
  // The parameter file comes first, so when it fails the lists are not started.
  EXPECT_FALSE(QFile::exists(Tasks() + QStringLiteral("Broken.ils")));

  // No leftovers of the temporary files.
  for (const QString &file : FilesOnDisk())
    EXPECT_FALSE(file.contains(QStringLiteral(".tmp"), Qt::CaseInsensitive)) << file.toStdString();
}

TEST_F(TaskTest, TaskFolderThatCannotBeCreatedSavesNothing) {
  // A plain file with the folder's name keeps the folder from being created.
  FHome.WriteFile(QStringLiteral("Tasks"), "a file, not a folder");
  FManager.InitTasks();
  EXPECT_EQ(Names(), QStringList({QStringLiteral("Default")}));
  // This differs from a failed write inside the folder: no exception is thrown and the call ends
  // without saving.
  EXPECT_NO_THROW(FManager.Save());
  EXPECT_NO_THROW(FManager.SaveAs(QStringLiteral("Other.tsk")));
  // BeforeSave is not raised either, so a handler that writes files of its own is not asked to
  // write into a folder that does not exist.
  EXPECT_FALSE(FEvents.contains(QStringLiteral("BeforeSave:Default")));
  // SaveAs gives up before the rename, so the task keeps the name it had.
  EXPECT_EQ(FManager.CurItem()->Name(), QStringLiteral("Default"));
}
} // namespace

// Follows one task with mixed-case extensions through loading, saving and deleting. Each step has
// to find the existing files under the names they really have.
TEST_F(TaskTest, UpperCaseTaskFilesAreUsedUnderTheirRealNames) {
  WriteTask(QStringLiteral("Photos.TSK"), "[Default]\nUrl=http://h.test/photos\nTitle=Holiday\n");
  WriteTask(QStringLiteral("Photos.EDL"), "list\n");
  WriteTask(QStringLiteral("Photos.Ils"), "ignored\r\n");
  WriteTask(QStringLiteral("Default.tsk"), "[Default]\n");
  FManager.InitTasks();
  ASSERT_EQ(Names(), QStringList({QStringLiteral("Default"), QStringLiteral("Photos")}));

  FManager.MoveByName(QStringLiteral("Photos"));
  TyaTaskItem *photos = FManager.CurItem();
  ASSERT_NE(photos, nullptr);
  EXPECT_EQ(photos->ItemInfo()->Url(), QStringLiteral("http://h.test/photos"));
  EXPECT_EQ(photos->Title(), QStringLiteral("Holiday"));
  // The list file ends in ".Ils", so the extension is matched without regard to case for the lists
  // too.
  EXPECT_EQ(photos->ItemInfo()->IgnoreList(), QStringLiteral("ignored\r\n"));

  photos->ItemInfo()->SetUrl(QStringLiteral("http://h.test/more"));
  FManager.Save();
  // Lower-case twins would mean that the save went to new files and left the old content in place
  // beside them.
  EXPECT_FALSE(QFile::exists(Tasks() + QStringLiteral("Photos.tsk")));
  EXPECT_FALSE(QFile::exists(Tasks() + QStringLiteral("Photos.ils")));
  FManager.Delete();
  // Delete removes the files under their real spelling, together with the batch list that the save
  // added, and leaves the other task's file.
  EXPECT_EQ(FilesOnDisk(), QStringList({QStringLiteral("Tasks/Default.tsk")}));
}
