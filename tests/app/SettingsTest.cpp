// Settings.ini: initial values, defaults of missing keys, the round trip on disk with its key
// order, a write that fails at program end, the file helpers and the message boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "app/uUtils.h"
#include "tests/app/AppTestFiles.h"
#include "tests/app/SettingsValues.h"
#include "tests/support/TestHome.h"

namespace {
// The constructor's values with the ones that a file may change replaced.
QStringList ExpectedValues(int AStartIndex, int AEndIndex, int AMainSize, const QString &ALanguage,
                           const QString &AHome) {
  // Every replacement runs over all entries of the list, so each pattern is anchored at the start
  // and includes the "=" where the name ends. One pattern serves both window sizes: "\\1" puts
  // back the captured Height or Width, so -1 gives "MainHeight=-1" and "MainWidth=-1". AHome has
  // to end with a slash, because "Downloads" is appended directly.
  return SettingsValues(TyaDownloadSettings())
      .replaceInStrings(QRegularExpression(QStringLiteral("^MStartIndex=.*")),
                        QStringLiteral("MStartIndex=%1").arg(AStartIndex))
      .replaceInStrings(QRegularExpression(QStringLiteral("^MEndIndex=.*")),
                        QStringLiteral("MEndIndex=%1").arg(AEndIndex))
      .replaceInStrings(QRegularExpression(QStringLiteral("^Main(Height|Width)=.*")),
                        QStringLiteral("Main\\1=%1").arg(AMainSize))
      .replaceInStrings(QRegularExpression(QStringLiteral("^Language=.*")), QStringLiteral("Language=") + ALanguage)
      .replaceInStrings(QRegularExpression(QStringLiteral("^SavePath=.*")),
                        QStringLiteral("SavePath=") + AHome + QStringLiteral("Downloads"));
}

// googletest builds a new fixture object for each test, so every test starts with its own FHome.
// The member exists before the test body runs, and the settings objects created there find their
// file names below its path.
class SettingsTest : public ::testing::Test {
protected:
  // The two handlers are set through free functions and outlive a single test. A test may install
  // lambdas that capture its locals by reference. Those locals are gone when the body ends, so the
  // handlers are reset here before another test can call them.
  void TearDown() override {
    SetConfirmBoxHandler(nullptr);
    SetInfoBoxHandler(nullptr);
  }
  // The path of the home folder ends with a slash, so the file name is appended as it stands.
  QString Ini() const { return FHome.Path() + QStringLiteral("Settings.ini"); }
  TestHome FHome;
};

// The defaults are spelled out here as literals. The tests that use ExpectedValues start from a
// constructed object and would follow most changed defaults without noticing, so this list is what
// pins them.
TEST_F(SettingsTest, ConstructorValuesAndFileNames) {
  const TyaDownloadSettings settings;
  const QString home = FHome.Path();
  // The lists are compared element by element, including their order. A new setting needs its
  // entry at the same position here and in SettingsValues.
  EXPECT_EQ(SettingsValues(settings), QStringList({QStringLiteral("MStartIndex=1"),
                                                   QStringLiteral("SavePath=") + home + QStringLiteral("Downloads"),
                                                   QStringLiteral("MEndIndex=1000"),
                                                   QStringLiteral("MSrcUrl="),
                                                   QStringLiteral("MParamSign="),
                                                   QStringLiteral("MFileType="),
                                                   QStringLiteral("DownloadCount=10"),
                                                   QStringLiteral("PerThreadCount=1"),
                                                   QStringLiteral("SkinName=Black"),
                                                   QStringLiteral("AnalysisThreadCount=10"),
                                                   QStringLiteral("ReadTimeOut=6000"),
                                                   QStringLiteral("MainHeight=-1"),
                                                   QStringLiteral("MainWidth=-1"),
                                                   QStringLiteral("SetVer="),
                                                   QStringLiteral("SaveUI=false"),
                                                   QStringLiteral("OutputLog=false"),
                                                   QStringLiteral("UseSiteAsDir=true"),
                                                   QStringLiteral("LastTask="),
                                                   QStringLiteral("Language=Default"),
                                                   QStringLiteral("FontSize=9"),
                                                   QStringLiteral("FontName=Tahoma"),
                                                   QStringLiteral("SaveUrlListCount=20"),
                                                   QStringLiteral("DisableCheckTCPParams=false"),
                                                   QStringLiteral("OpenFolderAfterDownload=true"),
                                                   QStringLiteral("RetryCount=3"),
                                                   QStringLiteral("AnalyzeReadTimeOut=12000"),
                                                   QStringLiteral("AnalyzeMaxPageSize=32"),
                                                   QStringLiteral("URLCaptureShortCut=F6"),
                                                   QStringLiteral("DownloadShortCut=F5"),
                                                   QStringLiteral("StopShortCut=Shift+F5"),
                                                   QStringLiteral("OpenFolderShortCut=F8"),
                                                   QStringLiteral("ShowTaskListShortCut=F11"),
                                                   QStringLiteral("OptionsShortCut=Ctrl+O"),
                                                   QStringLiteral("AnalyzeShortCut=F7"),
                                                   QStringLiteral("URLCaptureDelay=1000"),
                                                   QStringLiteral("AutoGetTag=true"),
                                                   QStringLiteral("ExtendedLinks=true"),
                                                   QStringLiteral("MaxRetryAfter=120"),
                                                   QStringLiteral("MaxPerHost=0"),
                                                   QStringLiteral("RenderPages=1"),
                                                   QStringLiteral("RenderDeadline=20"),
                                                   QStringLiteral("KeepPartDays=7"),
                                                   QStringLiteral("SkipDownloaded=true"),
                                                   QStringLiteral("ReviewBeforeDownload=false"),
                                                   QStringLiteral("FindShortCut=Ctrl+F5")}));
  // The file names come from getters and depend on the home folder. They are not part of
  // SettingsValues and are checked one by one.
  EXPECT_EQ(settings.GetIniFileName(), home + QStringLiteral("Settings.ini"));
  EXPECT_EQ(settings.GetUISysFileName(), home + QStringLiteral("UISys.ini"));
  EXPECT_EQ(settings.GetUILayoutFileName(), home + QStringLiteral("UILayout.ini"));
  EXPECT_EQ(settings.GetLogFileName(), home + QStringLiteral("Logs.txt"));
  EXPECT_EQ(settings.GetDefSavePath(), home + QStringLiteral("Downloads"));
  EXPECT_EQ(settings.GetAUrlListFileName(), home + QStringLiteral("AUrlList.txt"));
  EXPECT_EQ(settings.GetMUrlListFileName(), home + QStringLiteral("MUrlList.txt"));
}

// Read without a file on disk must neither fail nor blank a value. The arguments 1, 1000, -1 and
// "Default" equal what the constructor sets, so the object has to look untouched after the call.
TEST_F(SettingsTest, NoFileKeepsTheConstructorValues) {
  TyaDownloadSettings settings;
  settings.Read();
  EXPECT_EQ(SettingsValues(settings), ExpectedValues(1, 1000, -1, QStringLiteral("Default"), FHome.Path()));
}

// The first run writes the values that reading a file without keys gives, not zeros and blanks.
TEST_F(SettingsTest, TheFirstRunWritesTheDefaultsThatReadingUses) {
  // No Read comes before this Write, so what lands in the file is the state that the constructor
  // left.
  TyaDownloadSettings first;
  ASSERT_TRUE(first.Write());
  const QByteArray written = ReadBytes(Ini());
  // The line end is part of each search text: "StartIndex=1\n" does not match a stored 10, and it
  // also requires the value to be followed directly by a line feed. The streamed text names the
  // line that was not found.
  for (const char *line : {"StartIndex=1\n", "EndIndex=1000\n", "Language=Default\n", "MainHeight=-1\n"})
    EXPECT_TRUE(written.contains(line)) << line;
  // A second object does the reading, so equal lists show that the values went through the file
  // and were not just left in memory.
  TyaDownloadSettings read;
  read.Read();
  EXPECT_EQ(SettingsValues(read), SettingsValues(first));
}

// A hand-edited or damaged file cannot ask for what breaks the window or the engines.
TEST_F(SettingsTest, NumbersAreClampedToTheirRangesWhenRead) {
  // Value is a pointer to a const getter. That lets one table and one loop cover settings that are
  // read through different methods.
  struct Case {
    const char *Key;
    const char *Stored;
    int Read;
    int (TyaDownloadSettings::*Value)() const;
  };
  // The rows cover both ends of a range as well as values inside it. FontSize shows three
  // outcomes: 100000 is cut to 72, 2 is raised to 6, but 0 gives the default 9 and not the lower
  // bound. DownloadCount treats 0 differently and raises it to 1. For MainWidth and RetryCount the
  // lowest value is -1, so -500 and -7 both end there.
  const Case cases[] = {
      {"FontSize", "100000", 72, &TyaDownloadSettings::FontSize},
      {"FontSize", "0", 9, &TyaDownloadSettings::FontSize},
      {"FontSize", "2", 6, &TyaDownloadSettings::FontSize},
      {"FontSize", "11", 11, &TyaDownloadSettings::FontSize},
      {"MainHeight", "99999999", 16384, &TyaDownloadSettings::MainHeight},
      {"MainWidth", "-500", -1, &TyaDownloadSettings::MainWidth},
      {"MainWidth", "800", 800, &TyaDownloadSettings::MainWidth},
      {"DownloadCount", "999", 20, &TyaDownloadSettings::DownloadCount},
      {"DownloadCount", "0", 1, &TyaDownloadSettings::DownloadCount},
      {"PerThreadCount", "64", 10, &TyaDownloadSettings::PerThreadCount},
      {"AnalysisThreadCount", "-3", 1, &TyaDownloadSettings::AnalysisThreadCount},
      {"RetryCount", "-7", -1, &TyaDownloadSettings::RetryCount},
      {"RetryCount", "5", 5, &TyaDownloadSettings::RetryCount},
      {"SaveUrlListCount", "5000", 100, &TyaDownloadSettings::SaveUrlListCount},
      {"MaxPerHost", "-1", 0, &TyaDownloadSettings::MaxPerHost},
  };
  // Each case replaces the file with a single key and reads it into a new object, so no earlier
  // case can influence the result.
  for (const Case &c : cases) {
    // The first operand is a QByteArray so that "+" joins text. Between a plain char pointer and a
    // char it would be pointer arithmetic.
    FHome.WriteFile(QStringLiteral("Settings.ini"), QByteArray("[Default]\n") + c.Key + '=' + c.Stored + '\n');
    TyaDownloadSettings settings;
    settings.Read();
    // The parentheses around the member access are required, because a call binds tighter than
    // ".*".
    EXPECT_EQ((settings.*c.Value)(), c.Read) << c.Key << '=' << c.Stored;
  }
}

// Here the file and its section exist but hold no key. This is another path than a missing file,
// and it has to end in the same values.
TEST_F(SettingsTest, MissingKeysReadAsTheirDefaults) {
  FHome.WriteFile(QStringLiteral("Settings.ini"), "[Default]\n");
  TyaDownloadSettings settings;
  settings.Read();
  EXPECT_EQ(SettingsValues(settings), ExpectedValues(1, 1000, -1, QStringLiteral("Default"), FHome.Path()));
}

// One file holds several unusual values at once, each in a different key, so the assertions below
// can be read independently of each other.
TEST_F(SettingsTest, OddValuesAreTakenOrFallBackAsTheIniReaderDoes) {
  FHome.WriteFile(QStringLiteral("Settings.ini"),
                  "[Default]\nSavePath=   \nDownloadCount=0\nReadTimeOut=-5\nRetryCount=three\n"
                  "SaveUI=2\nUseSiteAsDir=0\nLanguage=\n[shortcuts]\nstop=Ctrl+S\n");
  TyaDownloadSettings settings;
  settings.Read();
  // A path made of blanks counts as no path and gives the default folder.
  EXPECT_EQ(settings.SavePath(), FHome.Path() + QStringLiteral("Downloads"));
  EXPECT_EQ(settings.DownloadCount(), 1);
  // The negative time-out comes back unchanged. The clamping that turns DownloadCount 0 into 1
  // does not apply to this key.
  EXPECT_EQ(settings.ReadTimeOut(), -5);
  // Text that is no number gives the default 3, not 0.
  EXPECT_EQ(settings.RetryCount(), 3);
  // Any number other than 0 would be a poor fit for "1 means true", so the stored 2 pins down that
  // it reads as true, while the 0 of UseSiteAsDir reads as false.
  EXPECT_TRUE(settings.SaveUI());
  EXPECT_FALSE(settings.UseSiteAsDir());
  // A key that is present with an empty value reads as empty. The fallback "Default" is for a key
  // that is absent, as MissingKeysReadAsTheirDefaults shows.
  EXPECT_EQ(settings.Language(), QString());
  // The file says "[shortcuts]" and "stop", while Write produces "[ShortCuts]" and "Stop". Section
  // and key names are therefore matched without regard to letter case.
  EXPECT_EQ(settings.StopShortCut(), QStringLiteral("Ctrl+S"));
}

// Each setter gets a value that differs from the constructor's. A key that Write or Read leaves
// out would come back as its default and make the lists differ. The numbers also stay inside the
// ranges checked above, since a clamped value would not survive the trip.
TEST_F(SettingsTest, EveryValueSurvivesWriteAndReadInTheFixedKeyOrder) {
  TyaDownloadSettings settings;
  settings.SetMStartIndex(5);
  // The space and the non-ASCII letter check that the path keeps its characters in the file's
  // encoding.
  settings.SetSavePath(QStringLiteral("/data/down \u00FC"));
  settings.SetMEndIndex(50);
  // The value contains "=" itself, so reading has to split the line at the first one and keep the
  // rest.
  settings.SetMSrcUrl(QStringLiteral("http://m.example/?p=1"));
  settings.SetMParamSign(QStringLiteral("p"));
  settings.SetMFileType(QStringLiteral(".jpg"));
  settings.SetDownloadCount(4);
  settings.SetPerThreadCount(8);
  settings.SetSkinName(QStringLiteral("Silver"));
  settings.SetAnalysisThreadCount(6);
  settings.SetReadTimeOut(7000);
  settings.SetMainHeight(600);
  settings.SetMainWidth(800);
  settings.SetSetVer(QStringLiteral("2"));
  settings.SetSaveUI(true);
  settings.SetOutputLog(true);
  settings.SetUseSiteAsDir(false);
  settings.SetLastTask(QStringLiteral("Photos"));
  settings.SetLanguage(QStringLiteral("Deutsch"));
  settings.SetFontSize(11);
  settings.SetFontName(QStringLiteral("DejaVu Sans"));
  settings.SetSaveUrlListCount(30);
  settings.SetDisableCheckTCPParams(true);
  settings.SetOpenFolderAfterDownload(false);
  // Zero is a valid choice here and has to come back as 0, not as the default 3.
  settings.SetRetryCount(0);
  settings.SetAnalyzeReadTimeOut(15000);
  settings.SetAnalyzeMaxPageSize(8);
  settings.SetURLCaptureShortCut(QStringLiteral("F9"));
  settings.SetDownloadShortCut(QStringLiteral("Ctrl+D"));
  settings.SetStopShortCut(QStringLiteral("Esc"));
  settings.SetOpenFolderShortCut(QStringLiteral("Ctrl+F8"));
  settings.SetShowTaskListShortCut(QStringLiteral("F12"));
  settings.SetOptionsShortCut(QStringLiteral("Shift+Ctrl+O"));
  settings.SetAnalyzeShortCut(QStringLiteral("F3"));
  settings.SetURLCaptureDelay(250);
  settings.SetAutoGetTag(false);
  settings.SetExtendedLinks(false);
  settings.SetMaxRetryAfter(30);
  settings.SetMaxPerHost(4);
  settings.SetRenderPages(2);
  settings.SetRenderDeadline(45);
  settings.SetKeepPartDays(30);
  settings.SetSkipDownloaded(false);
  settings.SetReviewBeforeDownload(true);
  settings.SetFindShortCut(QStringLiteral("Ctrl+Shift+F"));
  ASSERT_TRUE(settings.Write());

  // Reading into a new object makes the file the only source of the values that are compared.
  TyaDownloadSettings read;
  read.Read();
  EXPECT_EQ(SettingsValues(read), SettingsValues(settings));

  // The section headers are part of the list, so the check covers which section a key belongs to
  // as well as the order. Some keys are shorter than the names in SettingsValues: MStartIndex is
  // stored as StartIndex in "[Manual]", whereas MSrcUrl keeps its full name.
  EXPECT_EQ(
      IniLineKeys(Ini()).join(QLatin1Char(',')),
      QStringLiteral(
          "[Manual],ParamSign,StartIndex,EndIndex,MSrcUrl,FileType,"
          "[Default],SavePath,DownloadCount,PerThreadCount,AnalysisThreadCount,SkinName,LastTask,"
          "SetVer,Language,SaveUI,OutputLog,UseSiteAsDir,ReadTimeOut,AnalyzeReadTimeOut,AnalyzeMaxPageSize,MainHeight,"
          "MainWidth,FontName,FontSize,SaveUrlListCount,DisableCheckTCPParams,"
          "OpenFolderAfterDownload,RetryCount,URLCaptureDelay,AutoGetTag,ExtendedLinks,MaxRetryAfter,MaxPerHost,"
          "RenderPages,RenderDeadline,KeepPartDays,SkipDownloaded,ReviewBeforeDownload,"
          "[ShortCuts],URLCapture,Analyze,Download,Stop,OpenFolder,ShowTaskList,Options,Find"));
  // Booleans are stored as 1 and 0. SettingsValues prints them as words, so the comparison of the
  // two objects says nothing about the form on disk.
  EXPECT_TRUE(ReadBytes(Ini()).contains("SaveUI=1"));
  EXPECT_TRUE(ReadBytes(Ini()).contains("UseSiteAsDir=0"));
  EXPECT_TRUE(ReadBytes(Ini()).contains("ExtendedLinks=0"));
}

// Qt takes a plain function pointer as message handler, which cannot capture anything. The
// collected texts therefore live in a variable outside the test.
QStringList gWarnings;
// While this handler is installed, messages of other types are dropped.
void CollectWarnings(QtMsgType AType, const QMessageLogContext &, const QString &AMessage) {
  if (AType == QtWarningMsg)
    gWarnings << AMessage;
}

TEST_F(SettingsTest, AnUnwritableFileIsReportedOnceWithoutThrowing) {
  // A folder where the file should be cannot be replaced.
  QDir().mkpath(Ini());
  // The list is shared state and is emptied right before collecting starts.
  gWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
  // It starts as true, so the false expected below has to come from Write.
  bool written = true;
  QString message;
  {
    // The inner block destroys the object while warnings are still being collected. A second
    // report from its destructor would raise the count above one.
    TyaDownloadSettings settings;
    EXPECT_NO_THROW(written = settings.Write(&message));
  }
  // The previous handler goes back before the checks, because a failing ASSERT leaves the test at
  // once and would skip it.
  qInstallMessageHandler(previous);
  EXPECT_FALSE(written);
  // ASSERT is used because the next lines access element 0.
  ASSERT_EQ(gWarnings.size(), 1);
  EXPECT_TRUE(gWarnings[0].contains(Ini()));
  // The caller's message and the logged warning carry the same text, so a window can show what the
  // log says.
  EXPECT_EQ(message, gWarnings[0]);
  EXPECT_TRUE(QFileInfo(Ini()).isDir());
}

// The steps build on each other: all five files exist at first, and after each operation the test
// checks what is gone, and in places what must still be there.
TEST_F(SettingsTest, ClearUISettingsAndTheDeleteOperations) {
  TyaDownloadSettings settings;
  settings.SetMainHeight(600);
  settings.SetMainWidth(800);
  settings.SetSaveUI(true);
  // The getters return full paths while WriteFile takes one relative to the home folder, so the
  // common prefix is cut off.
  for (const QString &name : {settings.GetUISysFileName(), settings.GetUILayoutFileName(), settings.GetLogFileName(),
                              settings.GetAUrlListFileName(), settings.GetMUrlListFileName()})
    FHome.WriteFile(name.mid(FHome.Path().size()), "x");

  settings.ClearUISettings();
  // Clearing sets the sizes to 0, which is not the constructor's -1. SaveUI keeps its value, and
  // the log file stays as well.
  EXPECT_EQ(settings.MainHeight(), 0);
  EXPECT_EQ(settings.MainWidth(), 0);
  EXPECT_TRUE(settings.SaveUI());
  EXPECT_FALSE(QFile::exists(settings.GetUISysFileName()));
  EXPECT_FALSE(QFile::exists(settings.GetUILayoutFileName()));
  EXPECT_TRUE(QFile::exists(settings.GetLogFileName()));

  settings.DeleteOutputLog();
  EXPECT_FALSE(QFile::exists(settings.GetLogFileName()));
  settings.DeleteAUrlList();
  EXPECT_FALSE(QFile::exists(settings.GetAUrlListFileName()));
  // The two address lists have separate files, and deleting one must leave the other alone.
  EXPECT_TRUE(QFile::exists(settings.GetMUrlListFileName()));
  settings.DeleteMUrlList();
  EXPECT_FALSE(QFile::exists(settings.GetMUrlListFileName()));
  // Missing files are no error.
  settings.DeleteOutputLog();
  // The second call finds neither of its two files and still has to return normally.
  settings.ClearUISettings();

  // The window stores its size when it is destroyed, after ClearUISettings: that size is written.
  settings.SetMainHeight(480);
  settings.SetMainWidth(640);
  ASSERT_TRUE(settings.Write());
  // Reading back 480 and 640 shows that an earlier ClearUISettings does not stop later sizes from
  // being saved.
  TyaDownloadSettings read;
  read.Read();
  EXPECT_EQ(read.MainHeight(), 480);
  EXPECT_EQ(read.MainWidth(), 640);
}

// Setters stay silent, and the event comes from an explicit Change. A caller can therefore set
// several values and report them together.
TEST_F(SettingsTest, ChangeRaisesOnChangeOnly) {
  TyaDownloadSettings settings;
  int changes = 0;
  // The handler receives the settings object itself, which is checked by address.
  settings.SetOnChange([&](TyaDownloadSettings *ASender) {
    EXPECT_EQ(ASender, &settings);
    ++changes;
  });
  settings.SetDownloadCount(3);
  EXPECT_EQ(changes, 0);
  settings.Change();
  EXPECT_EQ(changes, 1);
}

TEST_F(SettingsTest, MessageBoxesGoThroughTheWindowLayersHandlers) {
  // Without a window a question is answered Cancel.
  EXPECT_FALSE(ConfirmBox(QStringLiteral("Confirm to exit?")));

  // Both handlers append to this one list, so it records the order of the calls as well as their
  // texts.
  QStringList shown;
  SetConfirmBoxHandler([&](const QString &AText, const QString &ACaption) {
    shown << QStringLiteral("confirm:") + AText + QLatin1Char('|') + ACaption;
    return true;
  });
  SetInfoBoxHandler([&](const QString &AText, const QString &ACaption) {
    shown << QStringLiteral("info:") + AText + QLatin1Char('|') + ACaption;
  });
  // The true comes from the handler's return value; the same question was answered false before
  // one was installed.
  EXPECT_TRUE(ConfirmBox(QStringLiteral("Confirm to exit?")));
  InfoBox(QStringLiteral("Failed to create path!"));
  // Nothing follows the "|" because neither call passes a caption, and the handlers then receive
  // an empty one.
  EXPECT_EQ(shown,
            QStringList({QStringLiteral("confirm:Confirm to exit?|"), QStringLiteral("info:Failed to create path!|")}));
}
} // namespace
