#pragma once
// The options dialog: edits the user settings of the main program and the update period of the
// update checker (element "Updater" of "App.xml"). The controls hold the values being edited;
// Ok and Apply store them into the settings, Apply also raises the settings' Change so that the
// main window applies them at once. The main window creates it for each use, puts the skin names
// in and shows it (an application-modal window, no nested event loop); closedWith tells it how the
// dialog ended, urlListCleared that it reloads its start URL history. Ok and Apply also write
// Settings.ini at once. Main thread.

#include <QKeySequence>
#include <QStringList>

#include "Lib/UI/yFormBase.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TyaDownloadSettings;
struct TyaShortCutEntry;
class TyaLanguageMaster;
class TyaStringList;

// The 109 texts offered by the short-cut lists, built once: none, Ctrl+A to Ctrl+Z, Ctrl+Alt+A
// to Ctrl+Alt+Z, F1 to F12 alone and with Ctrl, Shift and Shift+Ctrl, and the editing keys.
const QStringList &ShortCutTexts();
// The text of the first key of AShortCut: the modifiers in the order "Shift+", "Ctrl+", "Alt+",
// "Meta+", then the key's portable name ("Shift+Ctrl+F1", "Alt+Backspace"); empty for none.
QString ShortCutToText(const QKeySequence &AShortCut);
// The key of a short-cut text, in any modifier order; empty when the text names no key.
QKeySequence TextToShortCut(const QString &AText);

class TfrmOption : public TfrmBase {
  Q_OBJECT

public:
  enum TResult { mrCancel, mrOk };

  // ALanguages lists the installed languages (the process-wide master unless a test gives one).
  explicit TfrmOption(TyaDownloadSettings &ASettings, QWidget *AParent = nullptr);
  TfrmOption(TyaDownloadSettings &ASettings, TyaLanguageMaster &ALanguages, QWidget *AParent = nullptr);

  // The skin list's items; call before showing.
  void SetSkinNames(const TyaStringList &ANames);
  // True once the start URL history files were deleted while the dialog was open.
  bool UrlListChanged() const { return FUrlListChanged; }
  // How the dialog was last closed: mrOk after Ok, else mrCancel.
  TResult Result() const { return FResult; }

signals:
  // The dialog was closed (Ok, Close, Esc or the title bar).
  void closedWith(TfrmOption::TResult AResult);
  // The start URL history files were deleted: the main window reloads its (empty) history.
  void urlListCleared();

protected:
  void FormShow() override;
  void RetranslateUi() override;
  void closeEvent(QCloseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  void FormCreate();
  QWidget *CreateGeneralPage();
  QWidget *CreateHotKeysPage();
  QWidget *CreateButtonPanel();
  void LoadControls();
  void StoreControls();
  void StoreUpdatePeriod();
  // Writes Settings.ini; a failure is told in an information box.
  void WriteSettings();
  void SelectShortCut(QComboBox *ACombo, const QString &AText);

  void btnOkClick();
  void btnApplyClick();
  void edtPathPropertiesButtonClick();
  void btnClearUrlListClick();

  TyaDownloadSettings &FSettings;
  TyaLanguageMaster &FLanguages;
  bool FUrlListChanged = false;
  TResult FResult = mrCancel;

  QTabWidget *pcMain = nullptr;
  QWidget *tsGeneral = nullptr;
  QWidget *tsHotKeys = nullptr;
  QPushButton *btnOk = nullptr;
  QPushButton *btnApply = nullptr;
  QPushButton *btnClose = nullptr;

  QLabel *lblSavePath = nullptr;
  QLineEdit *edtPath = nullptr;
  QLabel *lblDownloadCount = nullptr;
  QSpinBox *seWorkCount = nullptr;
  QLabel *lblAnalyzeThreadCount = nullptr;
  QSpinBox *seAnalysisThreadCount = nullptr;
  QLabel *lblReadTimeOut = nullptr;
  QSpinBox *seReadTimeOut = nullptr;
  QLabel *lblMillisecond = nullptr;
  QLabel *lblAnalyzeReadTimeOut = nullptr;
  QSpinBox *seAnalyzeReadTimeOut = nullptr;
  QLabel *lblAMilliseconds = nullptr;
  QLabel *lblRetryCount = nullptr;
  QSpinBox *seRetryCount = nullptr;
  QLabel *lblSkin = nullptr;
  QComboBox *cbbSkinList = nullptr;
  QLabel *lblLanguage = nullptr;
  QComboBox *cbbLanguages = nullptr;
  QLabel *lblFont = nullptr;
  QFontComboBox *cbbFontName = nullptr;
  QSpinBox *seFontSize = nullptr;
  QLabel *lblSaveUrlListCount = nullptr;
  QSpinBox *seSaveUrlListCount = nullptr;
  QToolButton *btnClearUrlList = nullptr;
  QCheckBox *cbOpenFolderAfterDownload = nullptr;
  QCheckBox *cbUseSiteAsDir = nullptr;
  QCheckBox *cbExtendedLinks = nullptr;
  // Rendering of pages with scripts: when (RenderPages, in item order) and the deadline.
  QLabel *lblRenderPages = nullptr;
  QComboBox *cbbRenderPages = nullptr;
  QLabel *lblRenderDeadline = nullptr;
  QSpinBox *seRenderDeadline = nullptr;
  QLabel *lblRenderSeconds = nullptr;
  QCheckBox *cbSkipDownloaded = nullptr;
  QLabel *lblKeepPartDays = nullptr;
  QSpinBox *seKeepPartDays = nullptr;
  QLabel *lblDays = nullptr;
  QCheckBox *cbReviewBeforeDownload = nullptr;
  QLabel *lblCheckUpdate = nullptr;
  QComboBox *cbbCheckUpdate = nullptr;

  // The controls of one short cut of the table in the .cpp (its default, caption and setting).
  struct TShortCutRow {
    QLabel *Label;
    QComboBox *List;
    QPushButton *DefaultButton;
    const TyaShortCutEntry *Entry;
  };
  QList<TShortCutRow> FShortCuts;
};
