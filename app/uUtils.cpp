/*
 * Keeps the user settings in memory between reading and writing an INI file, and gives the
 * question and information boxes one entry point. The constructor supplies working values, Read
 * lays the stored ones over them, the setters change them without checks, and Write puts the
 * fields back under the same section and key names. A new setting therefore needs equal defaults
 * in the class and in Read, and a line in Write. The box functions share nothing with the
 * settings: they call handlers held in function-local statics, which the window layer sets.
 */
#include "app/uUtils.h"

#include "Lib/platform/yAtomicFile.h"
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yProgramFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
const QString cManual = QStringLiteral("Manual");
const QString cDefault = QStringLiteral("Default");
const QString cShortCuts = QStringLiteral("ShortCuts");

// The handler lives in a function-local static, created empty at the first call, so it can be set
// whatever the initialization order of other static objects. The returned reference lets
// SetConfirmBoxHandler assign through it.
TyaConfirmBoxHandler &ConfirmBoxHandler() {
  static TyaConfirmBoxHandler handler;
  return handler;
}

TyaInfoBoxHandler &InfoBoxHandler() {
  static TyaInfoBoxHandler handler;
  return handler;
}

// A missing file counts as already removed, and a removal that fails is not reported to the
// caller.
void RemoveFile(const QString &AFileName) {
  if (QFileInfo::exists(AFileName))
    QFile::remove(AFileName);
}
} // namespace

// The qualified call states what happens anyway: during construction a virtual call cannot reach
// an override in a derived class. Read calls GetDefSavePath unqualified, so there an override does
// take part.
TyaDownloadSettings::TyaDownloadSettings() : FSavePath(TyaDownloadSettings::GetDefSavePath()) {}

void TyaDownloadSettings::Change() {
  if (FOnChange)
    FOnChange(this);
}

// The path getters are virtual, and Read, Write and the delete methods ask them for the path at
// each call, so an override moves reading, writing and deleting together.
QString TyaDownloadSettings::GetIniFileName() const { return DataPath(QStringLiteral("Settings.ini")); }

QString TyaDownloadSettings::GetUISysFileName() const { return DataPath(QStringLiteral("UISys.ini")); }

QString TyaDownloadSettings::GetUILayoutFileName() const { return DataPath(QStringLiteral("UILayout.ini")); }

QString TyaDownloadSettings::GetLogFileName() const { return DataPath(QStringLiteral("Logs.txt")); }

QString TyaDownloadSettings::GetDefSavePath() const { return DefaultSaveFolder(); }

QString TyaDownloadSettings::GetAUrlListFileName() const { return DataPath(QStringLiteral("AUrlList.txt")); }

QString TyaDownloadSettings::GetMUrlListFileName() const { return DataPath(QStringLiteral("MUrlList.txt")); }

// A missing file ends the method before any field changes. Once the file exists, every setting is
// overwritten, a missing key giving the default named here; these defaults must equal the initial
// values in the class, or a start without a file and one with an empty file would differ.
void TyaDownloadSettings::Read() {
  const QString fileName = GetIniFileName();
  if (!QFileInfo(fileName).isFile())
    return;
  const TyaIniFile ini(fileName);
  FMStartIndex = ini.ReadInteger(cManual, QStringLiteral("StartIndex"), 1);
  FMEndIndex = ini.ReadInteger(cManual, QStringLiteral("EndIndex"), 1000);
  FMSrcUrl = ini.ReadString(cManual, QStringLiteral("MSrcUrl"), QString());
  FMParamSign = ini.ReadString(cManual, QStringLiteral("ParamSign"), QString());
  FMFileType = ini.ReadString(cManual, QStringLiteral("FileType"), QString());
  FSavePath = ini.ReadString(cDefault, QStringLiteral("SavePath"), QString());
  // Trimming serves the test only: a path of blanks is replaced by the default folder, while any
  // other path is kept as ReadString returned it.
  if (FSavePath.trimmed().isEmpty())
    FSavePath = GetDefSavePath();
  // Bound moves a value to the nearer limit: a stored 50 becomes 20 and 0 becomes 1, so the count
  // is at least one after reading.
  FDownloadCount = cDownloadCountRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("DownloadCount"), 10));
  FPerThreadCount = cPerThreadCountRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("PerThreadCount"), 1));
  FSkinName = ini.ReadString(cDefault, QStringLiteral("SkinName"), QStringLiteral("Black"));
  FAnalysisThreadCount =
      cAnalysisThreadCountRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("AnalysisThreadCount"), 10));
  FReadTimeOut = ini.ReadInteger(cDefault, QStringLiteral("ReadTimeOut"), 6000);
  // The lower limit -1 has a meaning of its own, the designed size: -5 becomes -1, 0 stays 0 as
  // ClearUISettings leaves it, and 20000 becomes 16384.
  FMainHeight = cMainSizeRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("MainHeight"), -1));
  FMainWidth = cMainSizeRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("MainWidth"), -1));
  FSetVer = ini.ReadString(cDefault, QStringLiteral("SetVer"), QString());
  FSaveUI = ini.ReadBool(cDefault, QStringLiteral("SaveUI"), false);
  FOutputLog = ini.ReadBool(cDefault, QStringLiteral("OutputLog"), false);
  FUseSiteAsDir = ini.ReadBool(cDefault, QStringLiteral("UseSiteAsDir"), true);
  FLastTask = ini.ReadString(cDefault, QStringLiteral("LastTask"), QString());
  FLanguage = ini.ReadString(cDefault, QStringLiteral("Language"), QStringLiteral("Default"));
  // 0 or less stands for the default size, as the common master takes it.
  const int fontSize = ini.ReadInteger(cDefault, QStringLiteral("FontSize"), 9);
  // The test comes before the clamp because Bound alone would turn 0 into the smallest size, 6. So
  // -3 gives 9, 4 gives 6 and 200 gives 72.
  FFontSize = fontSize > 0 ? cFontSizeRange.Bound(fontSize) : 9;
  FFontName = ini.ReadString(cDefault, QStringLiteral("FontName"), QStringLiteral("Tahoma"));
  FSaveUrlListCount = cSaveUrlListCountRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("SaveUrlListCount"), 20));
  FDisableCheckTCPParams = ini.ReadBool(cDefault, QStringLiteral("DisableCheckTCPParams"), false);
  FOpenFolderAfterDownload = ini.ReadBool(cDefault, QStringLiteral("OpenFolderAfterDownload"), true);
  FRetryCount = cRetryCountRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("RetryCount"), 3));
  FAnalyzeReadTimeOut = ini.ReadInteger(cDefault, QStringLiteral("AnalyzeReadTimeOut"), 12000);
  // Not clamped, since 0 and negative values mean no limit. AnalyzeMaxPageBytes turns the default
  // 32 into 33,554,432 bytes, widening to 64 bits before it multiplies, as 4096 MiB would already
  // exceed an int.
  FAnalyzeMaxPageSize = ini.ReadInteger(cDefault, QStringLiteral("AnalyzeMaxPageSize"), 32);
  FURLCaptureShortCut = ini.ReadString(cShortCuts, QStringLiteral("URLCapture"), QStringLiteral("F6"));
  FDownloadShortCut = ini.ReadString(cShortCuts, QStringLiteral("Download"), QStringLiteral("F5"));
  FStopShortCut = ini.ReadString(cShortCuts, QStringLiteral("Stop"), QStringLiteral("Shift+F5"));
  FOpenFolderShortCut = ini.ReadString(cShortCuts, QStringLiteral("OpenFolder"), QStringLiteral("F8"));
  FShowTaskListShortCut = ini.ReadString(cShortCuts, QStringLiteral("ShowTaskList"), QStringLiteral("F11"));
  FOptionsShortCut = ini.ReadString(cShortCuts, QStringLiteral("Options"), QStringLiteral("Ctrl+O"));
  FAnalyzeShortCut = ini.ReadString(cShortCuts, QStringLiteral("Analyze"), QStringLiteral("F7"));
  FURLCaptureDelay = ini.ReadInteger(cDefault, QStringLiteral("URLCaptureDelay"), 1000);
  FAutoGetTag = ini.ReadBool(cDefault, QStringLiteral("AutoGetTag"), true);
  FExtendedLinks = ini.ReadBool(cDefault, QStringLiteral("ExtendedLinks"), true);
  FMaxRetryAfter = ini.ReadInteger(cDefault, QStringLiteral("MaxRetryAfter"), 120);
  FMaxPerHost = cMaxPerHostRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("MaxPerHost"), 0));
  FRenderPages = cRenderPagesRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("RenderPages"), 1));
  // RenderTimeOut clamps again before converting to milliseconds, because SetRenderDeadline
  // accepts any number; the largest result, 3600 * 1000 = 3,600,000, fits an int.
  FRenderDeadline = cRenderDeadlineRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("RenderDeadline"), 20));
  FKeepPartDays = cKeepPartDaysRange.Bound(ini.ReadInteger(cDefault, QStringLiteral("KeepPartDays"), 7));
  FSkipDownloaded = ini.ReadBool(cDefault, QStringLiteral("SkipDownloaded"), true);
  FReviewBeforeDownload = ini.ReadBool(cDefault, QStringLiteral("ReviewBeforeDownload"), false);
  FFindShortCut = ini.ReadString(cShortCuts, QStringLiteral("Find"), QStringLiteral("Ctrl+F5"));
}

// Fields are written as they stand, without Bound: SetDownloadCount(50) puts 50 into the file, and
// the next Read brings it down to 20. Section, key and value kind of each line must match those in
// Read, otherwise the setting is lost at the next start.
bool TyaDownloadSettings::Write(QString *AError) {
  const QString fileName = GetIniFileName();
  TyaIniFile ini(fileName);
  ini.WriteString(cManual, QStringLiteral("ParamSign"), FMParamSign);
  ini.WriteInteger(cManual, QStringLiteral("StartIndex"), FMStartIndex);
  ini.WriteInteger(cManual, QStringLiteral("EndIndex"), FMEndIndex);
  ini.WriteString(cManual, QStringLiteral("MSrcUrl"), FMSrcUrl);
  ini.WriteString(cManual, QStringLiteral("FileType"), FMFileType);
  ini.WriteString(cDefault, QStringLiteral("SavePath"), FSavePath);
  ini.WriteInteger(cDefault, QStringLiteral("DownloadCount"), FDownloadCount);
  ini.WriteInteger(cDefault, QStringLiteral("PerThreadCount"), FPerThreadCount);
  ini.WriteInteger(cDefault, QStringLiteral("AnalysisThreadCount"), FAnalysisThreadCount);
  ini.WriteString(cDefault, QStringLiteral("SkinName"), FSkinName);
  ini.WriteString(cDefault, QStringLiteral("LastTask"), FLastTask);
  ini.WriteString(cDefault, QStringLiteral("SetVer"), FSetVer);
  ini.WriteString(cDefault, QStringLiteral("Language"), FLanguage);
  ini.WriteBool(cDefault, QStringLiteral("SaveUI"), FSaveUI);
  ini.WriteBool(cDefault, QStringLiteral("OutputLog"), FOutputLog);
  ini.WriteBool(cDefault, QStringLiteral("UseSiteAsDir"), FUseSiteAsDir);
  ini.WriteInteger(cDefault, QStringLiteral("ReadTimeOut"), FReadTimeOut);
  ini.WriteInteger(cDefault, QStringLiteral("AnalyzeReadTimeOut"), FAnalyzeReadTimeOut);
  ini.WriteInteger(cDefault, QStringLiteral("AnalyzeMaxPageSize"), FAnalyzeMaxPageSize);
  ini.WriteInteger(cDefault, QStringLiteral("MainHeight"), FMainHeight);
  ini.WriteInteger(cDefault, QStringLiteral("MainWidth"), FMainWidth);
  ini.WriteString(cDefault, QStringLiteral("FontName"), FFontName);
  ini.WriteInteger(cDefault, QStringLiteral("FontSize"), FFontSize);
  ini.WriteInteger(cDefault, QStringLiteral("SaveUrlListCount"), FSaveUrlListCount);
  ini.WriteBool(cDefault, QStringLiteral("DisableCheckTCPParams"), FDisableCheckTCPParams);
  ini.WriteBool(cDefault, QStringLiteral("OpenFolderAfterDownload"), FOpenFolderAfterDownload);
  ini.WriteInteger(cDefault, QStringLiteral("RetryCount"), FRetryCount);
  ini.WriteInteger(cDefault, QStringLiteral("URLCaptureDelay"), FURLCaptureDelay);
  ini.WriteBool(cDefault, QStringLiteral("AutoGetTag"), FAutoGetTag);
  ini.WriteBool(cDefault, QStringLiteral("ExtendedLinks"), FExtendedLinks);
  ini.WriteInteger(cDefault, QStringLiteral("MaxRetryAfter"), FMaxRetryAfter);
  ini.WriteInteger(cDefault, QStringLiteral("MaxPerHost"), FMaxPerHost);
  ini.WriteInteger(cDefault, QStringLiteral("RenderPages"), FRenderPages);
  ini.WriteInteger(cDefault, QStringLiteral("RenderDeadline"), FRenderDeadline);
  ini.WriteInteger(cDefault, QStringLiteral("KeepPartDays"), FKeepPartDays);
  ini.WriteBool(cDefault, QStringLiteral("SkipDownloaded"), FSkipDownloaded);
  ini.WriteBool(cDefault, QStringLiteral("ReviewBeforeDownload"), FReviewBeforeDownload);
  ini.WriteString(cShortCuts, QStringLiteral("URLCapture"), FURLCaptureShortCut);
  ini.WriteString(cShortCuts, QStringLiteral("Analyze"), FAnalyzeShortCut);
  ini.WriteString(cShortCuts, QStringLiteral("Download"), FDownloadShortCut);
  ini.WriteString(cShortCuts, QStringLiteral("Stop"), FStopShortCut);
  ini.WriteString(cShortCuts, QStringLiteral("OpenFolder"), FOpenFolderShortCut);
  ini.WriteString(cShortCuts, QStringLiteral("ShowTaskList"), FShowTaskListShortCut);
  ini.WriteString(cShortCuts, QStringLiteral("Options"), FOptionsShortCut);
  ini.WriteString(cShortCuts, QStringLiteral("Find"), FFindShortCut);
  QString reason;
  if (ini.UpdateFile(&reason))
    return true;
  // Called at program end: say so once and let the shutdown go on.
  const QString message = FileNotSavedText(fileName, reason);
  // The message goes through "%s" because it contains a path: a percent sign in it would otherwise
  // be read as a format.
  qWarning("%s", qUtf8Printable(message));
  if (AError)
    *AError = message;
  return false;
}

void TyaDownloadSettings::DeleteOutputLog() { RemoveFile(GetLogFileName()); }

void TyaDownloadSettings::DeleteAUrlList() { RemoveFile(GetAUrlListFileName()); }

void TyaDownloadSettings::DeleteMUrlList() { RemoveFile(GetMUrlListFileName()); }

// Changes the two sizes in memory only; the settings file gets the zeros at the next Write.
void TyaDownloadSettings::ClearUISettings() {
  FMainHeight = 0;
  FMainWidth = 0;
  RemoveFile(GetUISysFileName());
  RemoveFile(GetUILayoutFileName());
}

QString ExtendedLinksCaption() {
  return GetLangStr(QStringLiteral("rsExtendedLinks"),
                    QStringLiteral("Extended link search (responsive and lazy images, CSS, page image)"));
}

QString SkipDownloadedCaption() {
  return GetLangStr(QStringLiteral("rsSkipDownloaded"),
                    QStringLiteral("Skip files already downloaded into the folder"));
}

// An empty function may be passed as well: ConfirmBox then answers as if no handler had been set.
void SetConfirmBoxHandler(const TyaConfirmBoxHandler &AHandler) { ConfirmBoxHandler() = AHandler; }

void SetInfoBoxHandler(const TyaInfoBoxHandler &AHandler) { InfoBoxHandler() = AHandler; }

// False means both Cancel and nobody to ask, so a question should be put so that false leaves
// things as they are, as TyaTaskManager::SaveAs does before replacing a task.
bool ConfirmBox(const QString &AText, const QString &ACaption) {
  return ConfirmBoxHandler() ? ConfirmBoxHandler()(AText, ACaption) : false;
}

// On standard error only the text appears; the caption is dropped.
void InfoBox(const QString &AText, const QString &ACaption) {
  if (InfoBoxHandler())
    InfoBoxHandler()(AText, ACaption);
  else
    std::fprintf(stderr, "%s\n", qUtf8Printable(AText));
}
