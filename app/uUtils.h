#pragma once
// The main program's user settings ("Settings.ini" in the program folder), the names of the other
// files it keeps there, and the two message boxes of the windows. The settings are read once when
// the client master creates them and written once at program end; main thread only.

#include <QString>

#include <functional>

// The range a numeric setting is kept in: reading clamps a stored value into it (a hand-edited
// or damaged file cannot ask for a 100,000-point font or a window of millions of pixels), and the
// Options dialog offers exactly it.
struct TyaSettingRange {
  int Min;
  int Max;
  constexpr int Bound(int AValue) const { return AValue < Min ? Min : (AValue > Max ? Max : AValue); }
};
inline constexpr TyaSettingRange cDownloadCountRange{1, 20};
inline constexpr TyaSettingRange cPerThreadCountRange{1, 10};
inline constexpr TyaSettingRange cAnalysisThreadCountRange{1, 20};
inline constexpr TyaSettingRange cRetryCountRange{-1, 99};
inline constexpr TyaSettingRange cSaveUrlListCountRange{0, 100};
inline constexpr TyaSettingRange cMaxPerHostRange{0, 100};
inline constexpr TyaSettingRange cFontSizeRange{6, 72};
// Never, auto, always; the rendering deadline in seconds.
inline constexpr TyaSettingRange cRenderPagesRange{0, 2};
inline constexpr TyaSettingRange cRenderDeadlineRange{1, 3600};
// Days a stopped download is kept for resuming.
inline constexpr TyaSettingRange cKeepPartDaysRange{0, 3650};
// Window height and width in pixels; -1 (or 0) means the designed size.
inline constexpr TyaSettingRange cMainSizeRange{-1, 16384};

class TyaDownloadSettings;
using TyaDownloadSettingsEvent = std::function<void(TyaDownloadSettings *ASender)>;

class TyaDownloadSettings {
public:
  // Sets the initial values, the same that reading a file without keys gives; reads no file.
  TyaDownloadSettings();
  virtual ~TyaDownloadSettings() = default;
  TyaDownloadSettings(const TyaDownloadSettings &) = delete;
  TyaDownloadSettings &operator=(const TyaDownloadSettings &) = delete;

  // Raises OnChange; the options dialog calls it after applying its values.
  virtual void Change();
  // Files in the program folder.
  virtual QString GetIniFileName() const;
  virtual QString GetUISysFileName() const;
  virtual QString GetUILayoutFileName() const;
  virtual QString GetLogFileName() const;
  // The default save folder, without a trailing "/".
  virtual QString GetDefSavePath() const;
  virtual QString GetAUrlListFileName() const;
  virtual QString GetMUrlListFileName() const;

  // Reads every key when the file exists, the numbers clamped to their ranges (above); otherwise
  // nothing changes.
  void Read();
  // Writes every key, replacing the file atomically. On failure the old file stays, the failure
  // is reported once on standard error and false is returned with the message (file and reason)
  // in AError when given: it never disturbs the shutdown.
  bool Write(QString *AError = nullptr);
  void DeleteOutputLog();
  void DeleteAUrlList();
  void DeleteMUrlList();
  // Zeroes the window size and deletes the bar layout files; SaveUI stays.
  void ClearUISettings();

  int MStartIndex() const { return FMStartIndex; }
  void SetMStartIndex(int AValue) { FMStartIndex = AValue; }
  const QString &SavePath() const { return FSavePath; }
  void SetSavePath(const QString &AValue) { FSavePath = AValue; }
  int MEndIndex() const { return FMEndIndex; }
  void SetMEndIndex(int AValue) { FMEndIndex = AValue; }
  const QString &MSrcUrl() const { return FMSrcUrl; }
  void SetMSrcUrl(const QString &AValue) { FMSrcUrl = AValue; }
  const QString &MParamSign() const { return FMParamSign; }
  void SetMParamSign(const QString &AValue) { FMParamSign = AValue; }
  const QString &MFileType() const { return FMFileType; }
  void SetMFileType(const QString &AValue) { FMFileType = AValue; }
  int DownloadCount() const { return FDownloadCount; }
  void SetDownloadCount(int AValue) { FDownloadCount = AValue; }
  int PerThreadCount() const { return FPerThreadCount; }
  void SetPerThreadCount(int AValue) { FPerThreadCount = AValue; }
  const QString &SkinName() const { return FSkinName; }
  void SetSkinName(const QString &AValue) { FSkinName = AValue; }
  // Raised in the main thread by Change.
  const TyaDownloadSettingsEvent &OnChange() const { return FOnChange; }
  void SetOnChange(const TyaDownloadSettingsEvent &AValue) { FOnChange = AValue; }
  int AnalysisThreadCount() const { return FAnalysisThreadCount; }
  void SetAnalysisThreadCount(int AValue) { FAnalysisThreadCount = AValue; }
  // Milliseconds.
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  int MainHeight() const { return FMainHeight; }
  void SetMainHeight(int AValue) { FMainHeight = AValue; }
  int MainWidth() const { return FMainWidth; }
  void SetMainWidth(int AValue) { FMainWidth = AValue; }
  const QString &SetVer() const { return FSetVer; }
  void SetSetVer(const QString &AValue) { FSetVer = AValue; }
  bool SaveUI() const { return FSaveUI; }
  void SetSaveUI(bool AValue) { FSaveUI = AValue; }
  bool OutputLog() const { return FOutputLog; }
  void SetOutputLog(bool AValue) { FOutputLog = AValue; }
  bool UseSiteAsDir() const { return FUseSiteAsDir; }
  void SetUseSiteAsDir(bool AValue) { FUseSiteAsDir = AValue; }
  const QString &LastTask() const { return FLastTask; }
  void SetLastTask(const QString &AValue) { FLastTask = AValue; }
  const QString &Language() const { return FLanguage; }
  void SetLanguage(const QString &AValue) { FLanguage = AValue; }
  int FontSize() const { return FFontSize; }
  void SetFontSize(int AValue) { FFontSize = AValue; }
  const QString &FontName() const { return FFontName; }
  void SetFontName(const QString &AValue) { FFontName = AValue; }
  int SaveUrlListCount() const { return FSaveUrlListCount; }
  void SetSaveUrlListCount(int AValue) { FSaveUrlListCount = AValue; }
  bool DisableCheckTCPParams() const { return FDisableCheckTCPParams; }
  void SetDisableCheckTCPParams(bool AValue) { FDisableCheckTCPParams = AValue; }
  bool OpenFolderAfterDownload() const { return FOpenFolderAfterDownload; }
  void SetOpenFolderAfterDownload(bool AValue) { FOpenFolderAfterDownload = AValue; }
  int RetryCount() const { return FRetryCount; }
  void SetRetryCount(int AValue) { FRetryCount = AValue; }
  // Milliseconds.
  int AnalyzeReadTimeOut() const { return FAnalyzeReadTimeOut; }
  void SetAnalyzeReadTimeOut(int AValue) { FAnalyzeReadTimeOut = AValue; }
  // MiB of a page the analysis reads (after decoding); the rest is ignored. 0 or less: no limit.
  int AnalyzeMaxPageSize() const { return FAnalyzeMaxPageSize; }
  void SetAnalyzeMaxPageSize(int AValue) { FAnalyzeMaxPageSize = AValue; }
  // The same in bytes, as the analysis takes it.
  qint64 AnalyzeMaxPageBytes() const { return qint64(FAnalyzeMaxPageSize) * 1024 * 1024; }
  // Short cuts in text form ("Shift+F5", "Ctrl+O").
  const QString &URLCaptureShortCut() const { return FURLCaptureShortCut; }
  void SetURLCaptureShortCut(const QString &AValue) { FURLCaptureShortCut = AValue; }
  const QString &DownloadShortCut() const { return FDownloadShortCut; }
  void SetDownloadShortCut(const QString &AValue) { FDownloadShortCut = AValue; }
  const QString &StopShortCut() const { return FStopShortCut; }
  void SetStopShortCut(const QString &AValue) { FStopShortCut = AValue; }
  const QString &OpenFolderShortCut() const { return FOpenFolderShortCut; }
  void SetOpenFolderShortCut(const QString &AValue) { FOpenFolderShortCut = AValue; }
  const QString &ShowTaskListShortCut() const { return FShowTaskListShortCut; }
  void SetShowTaskListShortCut(const QString &AValue) { FShowTaskListShortCut = AValue; }
  const QString &OptionsShortCut() const { return FOptionsShortCut; }
  void SetOptionsShortCut(const QString &AValue) { FOptionsShortCut = AValue; }
  const QString &AnalyzeShortCut() const { return FAnalyzeShortCut; }
  void SetAnalyzeShortCut(const QString &AValue) { FAnalyzeShortCut = AValue; }
  // Milliseconds.
  int URLCaptureDelay() const { return FURLCaptureDelay; }
  void SetURLCaptureDelay(int AValue) { FURLCaptureDelay = AValue; }
  bool AutoGetTag() const { return FAutoGetTag; }
  void SetAutoGetTag(bool AValue) { FAutoGetTag = AValue; }
  // The link extractor's extended search (responsive and lazy images, CSS, page image).
  bool ExtendedLinks() const { return FExtendedLinks; }
  void SetExtendedLinks(bool AValue) { FExtendedLinks = AValue; }
  // Seconds: the longest wait a busy server's Retry-After may impose on a download retry.
  int MaxRetryAfter() const { return FMaxRetryAfter; }
  void SetMaxRetryAfter(int AValue) { FMaxRetryAfter = AValue; }
  // Connections to one host at most, over all files; 0: no limit.
  int MaxPerHost() const { return FMaxPerHost; }
  void SetMaxPerHost(int AValue) { FMaxPerHost = AValue; }
  // When a page is also rendered in a browser: 0 never, 1 when its plain read finds no wanted
  // file, 2 always.
  int RenderPages() const { return FRenderPages; }
  void SetRenderPages(int AValue) { FRenderPages = AValue; }
  // Seconds the rendering of one page may take.
  int RenderDeadline() const { return FRenderDeadline; }
  void SetRenderDeadline(int AValue) { FRenderDeadline = AValue; }
  // The same in milliseconds, as the analysis takes it: one second to an hour.
  int RenderTimeOut() const { return cRenderDeadlineRange.Bound(FRenderDeadline) * 1000; }
  // Days a stopped download's part file and segment map are kept for resuming; 0: none is kept.
  int KeepPartDays() const { return FKeepPartDays; }
  void SetKeepPartDays(int AValue) { FKeepPartDays = AValue; }
  // A run skips files that an earlier run saved into the folder and that are still there.
  bool SkipDownloaded() const { return FSkipDownloaded; }
  void SetSkipDownloaded(bool AValue) { FSkipDownloaded = AValue; }
  // Download stops at the review pane too, as Find does, instead of downloading what it found.
  bool ReviewBeforeDownload() const { return FReviewBeforeDownload; }
  void SetReviewBeforeDownload(bool AValue) { FReviewBeforeDownload = AValue; }
  const QString &FindShortCut() const { return FFindShortCut; }
  void SetFindShortCut(const QString &AValue) { FFindShortCut = AValue; }

private:
  int FMStartIndex = 1;
  QString FSavePath;
  int FMEndIndex = 1000;
  QString FMSrcUrl;
  QString FMParamSign;
  QString FMFileType;
  int FDownloadCount = 10;
  int FPerThreadCount = 1;
  QString FSkinName = QStringLiteral("Black");
  TyaDownloadSettingsEvent FOnChange;
  int FAnalysisThreadCount = 10;
  int FReadTimeOut = 6000;
  int FMainHeight = -1;
  int FMainWidth = -1;
  QString FSetVer;
  bool FSaveUI = false;
  bool FOutputLog = false;
  bool FUseSiteAsDir = true;
  QString FLastTask;
  QString FLanguage = QStringLiteral("Default");
  int FFontSize = 9;
  QString FFontName = QStringLiteral("Tahoma");
  int FSaveUrlListCount = 20;
  bool FDisableCheckTCPParams = false;
  bool FOpenFolderAfterDownload = true;
  int FRetryCount = 3;
  int FAnalyzeReadTimeOut = 12000;
  int FAnalyzeMaxPageSize = 32;
  QString FURLCaptureShortCut = QStringLiteral("F6");
  QString FDownloadShortCut = QStringLiteral("F5");
  QString FStopShortCut = QStringLiteral("Shift+F5");
  QString FOpenFolderShortCut = QStringLiteral("F8");
  QString FShowTaskListShortCut = QStringLiteral("F11");
  QString FOptionsShortCut = QStringLiteral("Ctrl+O");
  QString FAnalyzeShortCut = QStringLiteral("F7");
  int FURLCaptureDelay = 1000;
  bool FAutoGetTag = true;
  bool FExtendedLinks = true;
  int FMaxRetryAfter = 120;
  int FMaxPerHost = 0;
  int FRenderPages = 1;
  int FRenderDeadline = 20;
  int FKeepPartDays = 7;
  bool FSkipDownloaded = true;
  bool FReviewBeforeDownload = false;
  QString FFindShortCut = QStringLiteral("Ctrl+F5");
};

// The Options dialog's caption of the ExtendedLinks check box, translated.
QString ExtendedLinksCaption();
// The Options dialog's caption of the SkipDownloaded check box, translated.
QString SkipDownloadedCaption();

// The message boxes of the windows. The window layer sets the handlers; ACaption empty means the
// main window's caption. Without a handler (no window, as in the command-line grabber) a question
// is answered Cancel and an information goes to standard error.
using TyaConfirmBoxHandler = std::function<bool(const QString &AText, const QString &ACaption)>;
using TyaInfoBoxHandler = std::function<void(const QString &AText, const QString &ACaption)>;
void SetConfirmBoxHandler(const TyaConfirmBoxHandler &AHandler);
void SetInfoBoxHandler(const TyaInfoBoxHandler &AHandler);

// The question box with OK and Cancel; true on OK.
bool ConfirmBox(const QString &AText, const QString &ACaption = QString());
// The information box with OK.
void InfoBox(const QString &AText, const QString &ACaption = QString());
