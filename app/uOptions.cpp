#include "app/uOptions.h"

#include "Lib/UI/yCommonMaster.h"
#include "Lib/core/yApp.h"
#include "Lib/core/yLanguage.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yStringList.h"
#include "app/uUtils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace {
const QSize kMinimumSize(605, 430);

// Index of the update period list: "0" daily to "4" never; anything else counts as weekly.
int UpdatePeriodIndex(const QString &AValue) {
  bool ok = false;
  const int period = AValue.trimmed().toInt(&ok);
  return ok && period >= 0 && period <= 4 ? period : 1;
}

// The update period as the update checker last wrote it.
int ReadUpdatePeriod() {
  try {
    UpdaterAppInfo().Read();
    return UpdatePeriodIndex(UpdaterAppInfo().UpdatePeriod());
  } catch (const std::exception &) {
    return 1;
  }
}

// Makes ACombo wide enough to show its longest item whole. A skin's style sheet measures a
// combo box without room for all of its arrow, so the room its edit field leaves is asked of the
// style itself.
void FitToItems(QComboBox *ACombo) {
  int widest = 0;
  for (int i = 0; i < ACombo->count(); ++i)
    widest = qMax(widest, ACombo->fontMetrics().horizontalAdvance(ACombo->itemText(i)));
  QStyleOptionComboBox option;
  option.initFrom(ACombo);
  // Any width the field fits in: the arrow and paddings take the same room at every width.
  option.rect = QRect(0, 0, qMax(ACombo->width(), widest * 2), ACombo->height());
  const QRect field =
      ACombo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, ACombo);
  // The label is drawn a few pixels inside the field.
  const int textMargins = 2 * ACombo->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, ACombo) + 4;
  ACombo->setMinimumWidth(widest + option.rect.width() - field.width() + textMargins);
}

QSpinBox *NewSpin(const char *AName, TyaSettingRange ARange, QWidget *AParent) {
  auto *spin = new QSpinBox(AParent);
  spin->setObjectName(QLatin1String(AName));
  spin->setRange(ARange.Min, ARange.Max);
  return spin;
}

template <class T>
T *Named(const char *AName, QWidget *AParent) {
  auto *widget = new T(AParent);
  widget->setObjectName(QLatin1String(AName));
  return widget;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Short-cut texts

QString ShortCutToText(const QKeySequence &AShortCut) {
  if (AShortCut.isEmpty())
    return QString();
  const QKeyCombination key = AShortCut[0];
  QString text;
  const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
  if (modifiers & Qt::ShiftModifier)
    text += QStringLiteral("Shift+");
  if (modifiers & Qt::ControlModifier)
    text += QStringLiteral("Ctrl+");
  if (modifiers & Qt::AltModifier)
    text += QStringLiteral("Alt+");
  if (modifiers & Qt::MetaModifier)
    text += QStringLiteral("Meta+");
  return text + QKeySequence(QKeyCombination(key.key())).toString(QKeySequence::PortableText);
}

QKeySequence TextToShortCut(const QString &AText) {
  const QKeySequence sequence = QKeySequence::fromString(AText.trimmed(), QKeySequence::PortableText);
  if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
    return QKeySequence();
  return sequence;
}

const QStringList &ShortCutTexts() {
  static const QStringList texts = [] {
    QList<QKeyCombination> keys{QKeyCombination()};
    for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter)
      keys << QKeyCombination(Qt::ControlModifier, Qt::Key(letter));
    for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter)
      keys << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key(letter));
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::ShiftModifier | Qt::ControlModifier})
      for (int function = Qt::Key_F1; function <= Qt::Key_F12; ++function)
        keys << QKeyCombination(modifiers, Qt::Key(function));
    keys << QKeyCombination(Qt::Key_Insert) << QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert)
         << QKeyCombination(Qt::ControlModifier, Qt::Key_Insert) << QKeyCombination(Qt::Key_Delete)
         << QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete) << QKeyCombination(Qt::ControlModifier, Qt::Key_Delete)
         << QKeyCombination(Qt::AltModifier, Qt::Key_Backspace)
         << QKeyCombination(Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Backspace);
    QStringList result;
    for (const QKeyCombination &key : keys)
      result << (key.key() == Qt::Key(0) ? QString() : ShortCutToText(QKeySequence(key)));
    return result;
  }();
  return texts;
}

// ---------------------------------------------------------------------------------------------
// TfrmOption

TfrmOption::TfrmOption(TyaDownloadSettings &ASettings, QWidget *AParent)
    : TfrmOption(ASettings, LanguageMaster(), AParent) {}

TfrmOption::TfrmOption(TyaDownloadSettings &ASettings, TyaLanguageMaster &ALanguages, QWidget *AParent)
    : TfrmBase(AParent), FSettings(ASettings), FLanguages(ALanguages) {
  setObjectName(QStringLiteral("frmOption"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  pcMain = Named<QTabWidget>("pcMain", this);
  tsGeneral = CreateGeneralPage();
  tsHotKeys = CreateHotKeysPage();
  pcMain->addTab(tsGeneral, QString());
  pcMain->addTab(tsHotKeys, QString());
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pcMain, 1);
  layout->addWidget(CreateButtonPanel());
  FormCreate();
  RetranslateUi();
}

QWidget *TfrmOption::CreateGeneralPage() {
  auto *page = Named<QWidget>("tsGeneral", this);
  auto *grid = new QGridLayout(page);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);
  grid->setColumnMinimumWidth(2, 16);

  lblSavePath = Named<QLabel>("lblSavePath", page);
  edtPath = Named<QLineEdit>("edtPath", page);
  QAction *browse = edtPath->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  browse->setObjectName(QStringLiteral("edtPathPropertiesButton"));
  connect(browse, &QAction::triggered, this, &TfrmOption::edtPathPropertiesButtonClick);
  grid->addWidget(lblSavePath, 0, 0);
  grid->addWidget(edtPath, 0, 1, 1, 5);

  // Left column: counts and time-outs; right column: look and history.
  const auto withUnit = [page](QWidget *AField, QLabel *AUnit) {
    auto *box = new QHBoxLayout;
    box->addWidget(AField, 1);
    if (AUnit)
      box->addWidget(AUnit);
    return box;
  };
  lblDownloadCount = Named<QLabel>("lblDownloadCount", page);
  seWorkCount = NewSpin("seWorkCount", cDownloadCountRange, page);
  lblAnalyzeThreadCount = Named<QLabel>("lblAnalyzeThreadCount", page);
  seAnalysisThreadCount = NewSpin("seAnalysisThreadCount", cAnalysisThreadCountRange, page);
  // A time-out has no upper bound; it cannot be negative.
  lblReadTimeOut = Named<QLabel>("lblReadTimeOut", page);
  seReadTimeOut = NewSpin("seReadTimeOut", {0, INT_MAX}, page);
  seReadTimeOut->setSingleStep(1000);
  lblMillisecond = Named<QLabel>("lblMillisecond", page);
  lblAnalyzeReadTimeOut = Named<QLabel>("lblAnalyzeReadTimeOut", page);
  seAnalyzeReadTimeOut = NewSpin("seAnalyzeReadTimeOut", {0, INT_MAX}, page);
  seAnalyzeReadTimeOut->setSingleStep(1000);
  lblAMilliseconds = Named<QLabel>("lblAMilliseconds", page);
  lblRetryCount = Named<QLabel>("lblRetryCount", page);
  seRetryCount = NewSpin("seRetryCount", cRetryCountRange, page);
  const std::pair<QLabel *, QLayout *> left[] = {
      {lblDownloadCount, withUnit(seWorkCount, nullptr)},
      {lblAnalyzeThreadCount, withUnit(seAnalysisThreadCount, nullptr)},
      {lblReadTimeOut, withUnit(seReadTimeOut, lblMillisecond)},
      {lblAnalyzeReadTimeOut, withUnit(seAnalyzeReadTimeOut, lblAMilliseconds)},
      {lblRetryCount, withUnit(seRetryCount, nullptr)}};

  lblSkin = Named<QLabel>("lblSkin", page);
  cbbSkinList = Named<QComboBox>("cbbSkinList", page);
  lblLanguage = Named<QLabel>("lblLanguage", page);
  cbbLanguages = Named<QComboBox>("cbbLanguages", page);
  lblFont = Named<QLabel>("lblFont", page);
  cbbFontName = Named<QFontComboBox>("cbbFontName", page);
  cbbFontName->setMinimumContentsLength(10);
  cbbFontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  seFontSize = NewSpin("seFontSize", cFontSizeRange, page);
  auto *fontBox = withUnit(cbbFontName, nullptr);
  fontBox->addWidget(seFontSize);
  lblSaveUrlListCount = Named<QLabel>("lblSaveUrlListCount", page);
  seSaveUrlListCount = NewSpin("seSaveUrlListCount", cSaveUrlListCountRange, page);
  btnClearUrlList = Named<QToolButton>("btnClearUrlList", page);
  btnClearUrlList->setIcon(
      QIcon::fromTheme(QStringLiteral("edit-clear-history"), style()->standardIcon(QStyle::SP_TrashIcon)));
  btnClearUrlList->setAutoRaise(true);
  connect(btnClearUrlList, &QToolButton::clicked, this, &TfrmOption::btnClearUrlListClick);
  auto *historyBox = withUnit(seSaveUrlListCount, nullptr);
  historyBox->addWidget(btnClearUrlList);
  lblCheckUpdate = Named<QLabel>("lblCheckUpdate", page);
  cbbCheckUpdate = Named<QComboBox>("cbbCheckUpdate", page);
  const std::pair<QLabel *, QLayout *> right[] = {{lblSkin, withUnit(cbbSkinList, nullptr)},
                                                  {lblLanguage, withUnit(cbbLanguages, nullptr)},
                                                  {lblFont, fontBox},
                                                  {lblSaveUrlListCount, historyBox},
                                                  {lblCheckUpdate, withUnit(cbbCheckUpdate, nullptr)}};
  for (int row = 0; row < 5; ++row) {
    grid->addWidget(left[row].first, row + 1, 0);
    grid->addLayout(left[row].second, row + 1, 1);
    grid->addWidget(right[row].first, row + 1, 3);
    grid->addLayout(right[row].second, row + 1, 4);
  }

  cbOpenFolderAfterDownload = Named<QCheckBox>("cbOpenFolderAfterDownload", page);
  cbUseSiteAsDir = Named<QCheckBox>("cbUseSiteAsDir", page);
  cbExtendedLinks = Named<QCheckBox>("cbExtendedLinks", page);
  cbReviewBeforeDownload = Named<QCheckBox>("cbReviewBeforeDownload", page);
  cbSkipDownloaded = Named<QCheckBox>("cbSkipDownloaded", page);
  lblKeepPartDays = Named<QLabel>("lblKeepPartDays", page);
  seKeepPartDays = NewSpin("seKeepPartDays", cKeepPartDaysRange, page);
  lblDays = Named<QLabel>("lblDays", page);
  auto *keepBox = new QHBoxLayout;
  keepBox->addWidget(lblKeepPartDays);
  keepBox->addWidget(seKeepPartDays);
  keepBox->addWidget(lblDays);
  keepBox->addStretch(1);
  auto *checks = new QVBoxLayout;
  checks->addWidget(cbOpenFolderAfterDownload);
  checks->addWidget(cbUseSiteAsDir);
  checks->addWidget(cbExtendedLinks);
  checks->addWidget(cbReviewBeforeDownload);
  checks->addWidget(cbSkipDownloaded);
  checks->addLayout(keepBox);
  grid->addLayout(checks, 6, 0, 1, 5);

  lblRenderPages = Named<QLabel>("lblRenderPages", page);
  cbbRenderPages = Named<QComboBox>("cbbRenderPages", page);
  for (int i = 0; i < 3; ++i)
    cbbRenderPages->addItem(QString());
  lblRenderDeadline = Named<QLabel>("lblRenderDeadline", page);
  seRenderDeadline = NewSpin("seRenderDeadline", cRenderDeadlineRange, page);
  lblRenderSeconds = Named<QLabel>("lblRenderSeconds", page);
  grid->addWidget(lblRenderPages, 7, 0);
  grid->addLayout(withUnit(cbbRenderPages, nullptr), 7, 1);
  grid->addWidget(lblRenderDeadline, 7, 3);
  grid->addLayout(withUnit(seRenderDeadline, lblRenderSeconds), 7, 4);
  grid->setRowStretch(8, 1);
  return page;
}

// One short cut the dialog edits: its controls, default, caption and setting.
struct TyaShortCutEntry {
  const char *Label, *List, *Button, *DefaultText, *CaptionKey, *Caption;
  const QString &(TyaDownloadSettings::*Get)() const;
  void (TyaDownloadSettings::*Set)(const QString &);
};

namespace {
// The short cuts in their order on the page.
const TyaShortCutEntry cShortCuts[] = {
    {"lblURLCaptureShortCut", "cbbURLCaptureShortCut", "btnDefaultURLCaptureShortCut", "F6", "rsURLCapture",
     "URL Capture", &TyaDownloadSettings::URLCaptureShortCut, &TyaDownloadSettings::SetURLCaptureShortCut},
    {"lblDownloadShortCut", "cbbDownloadShortCut", "btnDefaultDownloadShortCut", "F5", "rsDownload", "Download",
     &TyaDownloadSettings::DownloadShortCut, &TyaDownloadSettings::SetDownloadShortCut},
    {"lblStopShortCut", "cbbStopShortCut", "btnDefaultStopShortCut", "Shift+F5", "rsStop", "Stop",
     &TyaDownloadSettings::StopShortCut, &TyaDownloadSettings::SetStopShortCut},
    {"lblOpenFolderShortCut", "cbbOpenFolderShortCut", "btnDefaultOpenFolderShortCut", "F8", "rsOpenFolder",
     "Open Folder", &TyaDownloadSettings::OpenFolderShortCut, &TyaDownloadSettings::SetOpenFolderShortCut},
    {"lblOptionsShortCut", "cbbOptionsShortCut", "btnDefaultOptionsShortCut", "Ctrl+O", "rsOptions", "Options",
     &TyaDownloadSettings::OptionsShortCut, &TyaDownloadSettings::SetOptionsShortCut},
    {"lblFindShortCut", "cbbFindShortCut", "btnDefaultFindShortCut", "Ctrl+F5", "rsFind", "Find",
     &TyaDownloadSettings::FindShortCut, &TyaDownloadSettings::SetFindShortCut},
};
} // namespace

QWidget *TfrmOption::CreateHotKeysPage() {
  auto *page = Named<QWidget>("tsHotKeys", this);
  auto *grid = new QGridLayout(page);
  grid->setColumnStretch(1, 1);
  for (const TyaShortCutEntry &entry : cShortCuts) {
    TShortCutRow shortCut{Named<QLabel>(entry.Label, page), Named<QComboBox>(entry.List, page),
                          Named<QPushButton>(entry.Button, page), &entry};
    shortCut.List->setMaxVisibleItems(20);
    connect(shortCut.DefaultButton, &QPushButton::clicked, this,
            [this, shortCut] { SelectShortCut(shortCut.List, QLatin1String(shortCut.Entry->DefaultText)); });
    const int line = static_cast<int>(FShortCuts.size());
    grid->addWidget(shortCut.Label, line, 0);
    grid->addWidget(shortCut.List, line, 1);
    grid->addWidget(shortCut.DefaultButton, line, 2);
    FShortCuts << shortCut;
  }
  grid->setRowStretch(static_cast<int>(FShortCuts.size()), 1);
  return page;
}

QWidget *TfrmOption::CreateButtonPanel() {
  auto *panel = Named<QWidget>("pnlX", this);
  auto *box = new QHBoxLayout(panel);
  box->setContentsMargins(0, 0, 0, 0);
  box->addStretch(1);
  btnOk = Named<QPushButton>("btnOk", panel);
  btnApply = Named<QPushButton>("btnApply", panel);
  btnClose = Named<QPushButton>("btnClose", panel);
  for (QPushButton *button : {btnOk, btnApply, btnClose})
    box->addWidget(button);
  connect(btnOk, &QPushButton::clicked, this, &TfrmOption::btnOkClick);
  connect(btnApply, &QPushButton::clicked, this, &TfrmOption::btnApplyClick);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  return panel;
}

void TfrmOption::FormCreate() {
  for (int i = 0; i < FLanguages.LanguageCount(); ++i)
    cbbLanguages->addItem(FLanguages.GetItem(i)->Title(), FLanguages.GetItem(i)->Name());
  for (const TShortCutRow &row : FShortCuts)
    row.List->addItems(ShortCutTexts());
  for (int i = 0; i < 5; ++i)
    cbbCheckUpdate->addItem(QString());
  cbbCheckUpdate->setCurrentIndex(ReadUpdatePeriod());
}

void TfrmOption::SetSkinNames(const TyaStringList &ANames) {
  cbbSkinList->clear();
  for (int i = 0; i < ANames.Count(); ++i)
    cbbSkinList->addItem(ANames.Strings(i));
}

void TfrmOption::FormShow() {
  TfrmBase::FormShow();
  FResult = mrCancel;
  pcMain->setCurrentIndex(0);
  LoadControls();
}

void TfrmOption::closeEvent(QCloseEvent *AEvent) {
  TfrmBase::closeEvent(AEvent);
  emit closedWith(FResult);
}

void TfrmOption::keyPressEvent(QKeyEvent *AEvent) {
  switch (AEvent->key()) {
  case Qt::Key_Escape:
    close();
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    btnOkClick();
    break;
  default:
    TfrmBase::keyPressEvent(AEvent);
  }
}

void TfrmOption::SelectShortCut(QComboBox *ACombo, const QString &AText) {
  int index = ACombo->findText(AText, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index < 0)
    index = ACombo->findText(ShortCutToText(TextToShortCut(AText)), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index < 0) {
    // A short cut typed into Settings.ini by hand stays selectable instead of being lost.
    ACombo->addItem(AText);
    index = ACombo->count() - 1;
  }
  ACombo->setCurrentIndex(index);
}

void TfrmOption::LoadControls() {
  edtPath->setText(FSettings.SavePath());
  seWorkCount->setValue(FSettings.DownloadCount());
  seAnalysisThreadCount->setValue(FSettings.AnalysisThreadCount());
  seReadTimeOut->setValue(FSettings.ReadTimeOut());
  seAnalyzeReadTimeOut->setValue(FSettings.AnalyzeReadTimeOut());
  seRetryCount->setValue(FSettings.RetryCount());
  seFontSize->setValue(FSettings.FontSize());
  seSaveUrlListCount->setValue(FSettings.SaveUrlListCount());
  cbbSkinList->setCurrentIndex(cbbSkinList->findText(FSettings.SkinName(), Qt::MatchFixedString));
  cbbLanguages->setCurrentIndex(FLanguages.IndexOfLanguage(FSettings.Language()));
  // The font the windows show: a name the system lacks stands for the desktop's font.
  const QString fontName = AvailableFontName(FSettings.FontName());
  const int font = cbbFontName->findText(fontName, Qt::MatchFixedString);
  if (font >= 0)
    cbbFontName->setCurrentIndex(font);
  cbbFontName->setEditText(fontName);
  cbUseSiteAsDir->setChecked(FSettings.UseSiteAsDir());
  cbOpenFolderAfterDownload->setChecked(FSettings.OpenFolderAfterDownload());
  cbExtendedLinks->setChecked(FSettings.ExtendedLinks());
  cbbRenderPages->setCurrentIndex(cRenderPagesRange.Bound(FSettings.RenderPages()));
  seRenderDeadline->setValue(FSettings.RenderDeadline());
  cbReviewBeforeDownload->setChecked(FSettings.ReviewBeforeDownload());
  cbSkipDownloaded->setChecked(FSettings.SkipDownloaded());
  seKeepPartDays->setValue(FSettings.KeepPartDays());
  for (const TShortCutRow &row : FShortCuts)
    SelectShortCut(row.List, (FSettings.*row.Entry->Get)());
}

void TfrmOption::StoreControls() {
  FSettings.SetSavePath(edtPath->text());
  FSettings.SetDownloadCount(seWorkCount->value());
  FSettings.SetAnalysisThreadCount(seAnalysisThreadCount->value());
  FSettings.SetSkinName(cbbSkinList->currentText());
  FSettings.SetReadTimeOut(seReadTimeOut->value());
  FSettings.SetUseSiteAsDir(cbUseSiteAsDir->isChecked());
  FSettings.SetLanguage(cbbLanguages->currentIndex() < 0 ? QString() : cbbLanguages->currentData().toString());
  FSettings.SetFontName(cbbFontName->currentText());
  FSettings.SetFontSize(seFontSize->value());
  FSettings.SetSaveUrlListCount(seSaveUrlListCount->value());
  FSettings.SetOpenFolderAfterDownload(cbOpenFolderAfterDownload->isChecked());
  FSettings.SetRetryCount(seRetryCount->value());
  FSettings.SetAnalyzeReadTimeOut(seAnalyzeReadTimeOut->value());
  for (const TShortCutRow &row : FShortCuts)
    (FSettings.*row.Entry->Set)(row.List->currentText());
  FSettings.SetExtendedLinks(cbExtendedLinks->isChecked());
  FSettings.SetRenderPages(cbbRenderPages->currentIndex());
  FSettings.SetRenderDeadline(seRenderDeadline->value());
  FSettings.SetSkipDownloaded(cbSkipDownloaded->isChecked());
  FSettings.SetKeepPartDays(seKeepPartDays->value());
  FSettings.SetReviewBeforeDownload(cbReviewBeforeDownload->isChecked());
  StoreUpdatePeriod();
}

void TfrmOption::StoreUpdatePeriod() {
  TyaAppInfo &updater = UpdaterAppInfo();
  try {
    updater.Read();
    // A damaged file was set aside: say so, then save a sound one.
    if (!updater.ReadProblem().isEmpty())
      InfoBox(updater.ReadProblem());
    const int period = cbbCheckUpdate->currentIndex();
    if (period == UpdatePeriodIndex(updater.UpdatePeriod()))
      return;
    updater.SetUpdatePeriod(QString::number(period));
    updater.Save();
  } catch (const std::exception &AError) {
    InfoBox(QString::fromUtf8(AError.what()));
  }
}

void TfrmOption::RetranslateUi() {
  setWindowTitle(GetLangStr(QStringLiteral("rsOptions"), QStringLiteral("Options")));
  btnOk->setText(GetLangStr(QStringLiteral("rsOk"), QStringLiteral("Ok")));
  btnApply->setText(GetLangStr(QStringLiteral("rsApply"), QStringLiteral("Apply")));
  btnClose->setText(GetLangStr(QStringLiteral("rsClose"), QStringLiteral("Close")));
  lblSavePath->setText(GetLangStr(QStringLiteral("rsDefaultDownloadPath"), QStringLiteral("Default download path")));
  lblDownloadCount->setText(
      GetLangStr(QStringLiteral("rsDownloadThreadCount"), QStringLiteral("Download thread count")));
  lblSkin->setText(GetLangStr(QStringLiteral("rsSkin"), QStringLiteral("Skin")));
  lblLanguage->setText(GetLangStr(QStringLiteral("rsLanguage"), QStringLiteral("Language")));
  lblAnalyzeThreadCount->setText(
      GetLangStr(QStringLiteral("rsAnalyzeThreadCount"), QStringLiteral("Analyze thread count")));
  lblReadTimeOut->setText(GetLangStr(QStringLiteral("rsReadTimeOut"), QStringLiteral("Download read time out")));
  lblAnalyzeReadTimeOut->setText(
      GetLangStr(QStringLiteral("rsAnalyzeReadTimeOut"), QStringLiteral("Analyze read time out")));
  const QString millisecond = GetLangStr(QStringLiteral("rsMillisecond"), QStringLiteral("Millisecond"));
  lblMillisecond->setText(millisecond);
  lblAMilliseconds->setText(millisecond);
  cbUseSiteAsDir->setText(
      GetLangStr(QStringLiteral("rsUseUrlAsFolderName"), QStringLiteral("Use website url as folder name")));
  btnClearUrlList->setToolTip(GetLangStr(QStringLiteral("rsClearUrlList"), QStringLiteral("Clear url list")));
  lblSaveUrlListCount->setText(GetLangStr(QStringLiteral("rsSaveUrlListCount"), QStringLiteral("Save url count")));
  lblFont->setText(GetLangStr(QStringLiteral("rsFont"), QStringLiteral("Font")));
  lblRetryCount->setText(GetLangStr(QStringLiteral("rsRetryCount"), QStringLiteral("Number of retries")));
  cbOpenFolderAfterDownload->setText(
      GetLangStr(QStringLiteral("rsOpenFolderAfterDownload"), QStringLiteral("Open folder after download")));
  cbExtendedLinks->setText(ExtendedLinksCaption());
  lblRenderPages->setText(GetLangStr(QStringLiteral("rsRenderPages"), QStringLiteral("Render pages with scripts")));
  cbbRenderPages->setItemText(0, GetLangStr(QStringLiteral("rsRenderNever"), QStringLiteral("Never")));
  cbbRenderPages->setItemText(
      1, GetLangStr(QStringLiteral("rsRenderAuto"), QStringLiteral("When a page links no wanted file")));
  cbbRenderPages->setItemText(2, GetLangStr(QStringLiteral("rsRenderAlways"), QStringLiteral("Always")));
  cbbRenderPages->setToolTip(GetLangStr(QStringLiteral("rsRenderPagesHint"),
                                        QStringLiteral("Reads a page as chromium shows it once its scripts ran, "
                                                       "for galleries that load their pictures with scripts")));
  lblRenderDeadline->setText(GetLangStr(QStringLiteral("rsRenderDeadline"), QStringLiteral("Rendering deadline")));
  lblRenderSeconds->setText(GetLangStr(QStringLiteral("rsSeconds"), QStringLiteral("Seconds")));
  cbSkipDownloaded->setText(SkipDownloadedCaption());
  lblKeepPartDays->setText(
      GetLangStr(QStringLiteral("rsKeepPartDays"), QStringLiteral("Keep unfinished downloads for resuming")));
  lblDays->setText(GetLangStr(QStringLiteral("rsDays"), QStringLiteral("days")));
  cbReviewBeforeDownload->setText(
      GetLangStr(QStringLiteral("rsReviewBeforeDownload"), QStringLiteral("Review found files before downloading")));
  pcMain->setTabText(pcMain->indexOf(tsGeneral), GetLangStr(QStringLiteral("rsGeneral"), QStringLiteral("General")));
  pcMain->setTabText(pcMain->indexOf(tsHotKeys), GetLangStr(QStringLiteral("rsHotKeys"), QStringLiteral("HotKeys")));
  const QString defaultText = GetLangStr(QStringLiteral("rsDefault"), QStringLiteral("Default"));
  for (const TShortCutRow &row : FShortCuts) {
    row.Label->setText(GetLangStr(QLatin1String(row.Entry->CaptionKey), QLatin1String(row.Entry->Caption)));
    row.DefaultButton->setText(defaultText);
  }
  lblCheckUpdate->setText(GetLangStr(QStringLiteral("rsCheckUpdate"), QStringLiteral("Check update")));
  const QString periods[] = {GetLangStr(QStringLiteral("rsCheckUpdateDaily"), QStringLiteral("Daily")),
                             GetLangStr(QStringLiteral("rsCheckUpdateWeekly"), QStringLiteral("Weekly")),
                             GetLangStr(QStringLiteral("rsCheckUpdateMonthly"), QStringLiteral("Monthly")),
                             GetLangStr(QStringLiteral("rsCheckUpdateYearly"), QStringLiteral("Yearly")),
                             GetLangStr(QStringLiteral("rsCheckUpdateNever"), QStringLiteral("Never"))};
  for (int i = 0; i < 5; ++i)
    cbbCheckUpdate->setItemText(i, periods[i]);
  // Fixed size, but never smaller than the texts of the current language need, measured with
  // the skin's paddings and arrows applied.
  ensurePolished();
  FitToItems(cbbRenderPages);
  FitToItems(cbbCheckUpdate);
  setFixedSize(sizeHint().expandedTo(kMinimumSize));
}

void TfrmOption::btnOkClick() {
  StoreControls();
  WriteSettings();
  FResult = mrOk;
  close();
}

void TfrmOption::btnApplyClick() {
  StoreControls();
  WriteSettings();
  FSettings.Change();
  RetranslateUi();
}

void TfrmOption::WriteSettings() {
  // Taken settings are kept at once, not only when the program ends normally.
  QString problem;
  if (!FSettings.Write(&problem))
    InfoBox(problem);
}

void TfrmOption::edtPathPropertiesButtonClick() {
  auto *dialog = new QFileDialog(this, QString(), edtPath->text());
  dialog->setObjectName(QStringLiteral("dlgBrowsePath"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString &AFolder) { edtPath->setText(QDir::toNativeSeparators(AFolder)); });
  dialog->open();
}

void TfrmOption::btnClearUrlListClick() {
  if (!ConfirmBox(GetLangStr(QStringLiteral("rsAskForClearUrlList"), QStringLiteral("Confirm to clear?"))))
    return;
  FSettings.DeleteAUrlList();
  FSettings.DeleteMUrlList();
  FUrlListChanged = true;
  emit urlListCleared();
}
