// The options dialog driven through its controls: what Ok, Apply and Close store, the update
// period in App.xml, the language switch, the "Default" buttons, clearing the URL history, the
// folder picker and the short-cut texts.
#include <gtest/gtest.h>

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "Lib/core/yApp.h"
#include "Lib/core/yLanguage.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yStringList.h"
#include "app/uOptions.h"
#include "app/uUtils.h"
#include "tests/app/SettingsValues.h"
#include "tests/support/TestHome.h"

namespace {
const QByteArray cAppXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Application>\r\n"
                           "  <Kestrup Name=\"Kestrup\" UpdatePeriod=\"3\"/>\r\n"
                           "  <Updater Name=\"Updater\" UpdatePeriod=\"1\" DisplayVer=\"\"/>\r\n"
                           "  <Language Name=\"Default\"/>\r\n</Application>\r\n";

// AValues with the entries of AChanges ("name=value") put in place of those of the same name.
QStringList WithValues(QStringList AValues, const QStringList &AChanges) {
  for (const QString &change : AChanges) {
    const QString name = change.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
    for (QString &value : AValues)
      if (value.startsWith(name))
        value = change;
  }
  return AValues;
}

class OptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FAppXml = FHome.WriteFile(QStringLiteral("App.xml"), cAppXml);
    FHome.WriteFile(QStringLiteral("Languages/Default.en"), "[Language]\nTitle=English\n[Res]\nrsOk=Ok\n");
    FHome.WriteFile(QStringLiteral("Languages/Deutsch.en"),
                    "[Language]\nTitle=Deutsch\n[Res]\nrsOk=OK\nrsGeneral=Allgemein\nrsDefault=Standard\n"
                    "rsCheckUpdateNever=Nie\nrsSkin=Oberfl\xC3\xA4\x63he\n");
    FLanguages.Create();
    FSettings.SetSkinName(QStringLiteral("black"));
    FSettings.SetLanguage(QStringLiteral("default"));
    FSettings.SetSavePath(FHome.Path() + QStringLiteral("Downloads"));
    SetConfirmBoxHandler([this](const QString &AText, const QString &) {
      FQuestions << AText;
      return FAnswer;
    });
    FInitial = SettingsValues(FSettings);
    TyaStringList skins;
    for (const char *name : {"Black", "Lilac", "Blue Sky"})
      skins.Add(QLatin1String(name));
    FDialog = std::make_unique<TfrmOption>(FSettings, FLanguages);
    FDialog->SetSkinNames(skins);
    FDialog->show();
  }
  void TearDown() override {
    SetConfirmBoxHandler(nullptr);
    ClearLangTable();
  }

  template <class T>
  T *Control(const char *AName) const {
    T *control = FDialog->findChild<T *>(QLatin1String(AName));
    EXPECT_NE(control, nullptr) << AName;
    return control;
  }
  void Click(const char *AButton) const { QTest::mouseClick(Control<QAbstractButton>(AButton), Qt::LeftButton); }
  static void Select(QComboBox *ACombo, const QString &AText) {
    const int index = ACombo->findText(AText);
    ASSERT_GE(index, 0) << AText.toStdString();
    ACombo->setCurrentIndex(index);
  }

  // Sets every control to a value other than its current one.
  void ChangeEveryControl() const {
    Control<QLineEdit>("edtPath")->setText(QStringLiteral("/tmp/elsewhere"));
    Control<QSpinBox>("seWorkCount")->setValue(4);
    Control<QSpinBox>("seAnalysisThreadCount")->setValue(5);
    Control<QSpinBox>("seReadTimeOut")->setValue(7000);
    Control<QSpinBox>("seAnalyzeReadTimeOut")->setValue(13000);
    Control<QSpinBox>("seRetryCount")->setValue(-1);
    Control<QSpinBox>("seFontSize")->setValue(11);
    Control<QSpinBox>("seSaveUrlListCount")->setValue(0);
    Select(Control<QComboBox>("cbbSkinList"), QStringLiteral("Blue Sky"));
    Select(Control<QComboBox>("cbbLanguages"), QStringLiteral("Deutsch"));
    Control<QFontComboBox>("cbbFontName")->setEditText(QStringLiteral("DejaVu Sans"));
    Control<QCheckBox>("cbUseSiteAsDir")->setChecked(false);
    Control<QCheckBox>("cbOpenFolderAfterDownload")->setChecked(false);
    Control<QCheckBox>("cbExtendedLinks")->setChecked(false);
    Control<QComboBox>("cbbRenderPages")->setCurrentIndex(2);
    Control<QSpinBox>("seRenderDeadline")->setValue(45);
    Control<QCheckBox>("cbSkipDownloaded")->setChecked(false);
    Control<QSpinBox>("seKeepPartDays")->setValue(0);
    Select(Control<QComboBox>("cbbURLCaptureShortCut"), QStringLiteral("Ctrl+Alt+C"));
    Select(Control<QComboBox>("cbbDownloadShortCut"), QStringLiteral("Ctrl+D"));
    Select(Control<QComboBox>("cbbStopShortCut"), QStringLiteral("Shift+Ctrl+F5"));
    Select(Control<QComboBox>("cbbOpenFolderShortCut"), QString());
    Select(Control<QComboBox>("cbbOptionsShortCut"), QStringLiteral("Alt+Backspace"));
    Control<QCheckBox>("cbReviewBeforeDownload")->setChecked(true);
    Select(Control<QComboBox>("cbbFindShortCut"), QStringLiteral("Shift+F7"));
  }
  // The settings after storing what ChangeEveryControl set.
  QStringList ChangedValues() const {
    return WithValues(FInitial, {QStringLiteral("SavePath=/tmp/elsewhere"),
                                 QStringLiteral("DownloadCount=4"),
                                 QStringLiteral("AnalysisThreadCount=5"),
                                 QStringLiteral("SkinName=Blue Sky"),
                                 QStringLiteral("ReadTimeOut=7000"),
                                 QStringLiteral("UseSiteAsDir=false"),
                                 QStringLiteral("Language=Deutsch"),
                                 QStringLiteral("FontName=DejaVu Sans"),
                                 QStringLiteral("FontSize=11"),
                                 QStringLiteral("SaveUrlListCount=0"),
                                 QStringLiteral("OpenFolderAfterDownload=false"),
                                 QStringLiteral("RetryCount=-1"),
                                 QStringLiteral("AnalyzeReadTimeOut=13000"),
                                 QStringLiteral("URLCaptureShortCut=Ctrl+Alt+C"),
                                 QStringLiteral("DownloadShortCut=Ctrl+D"),
                                 QStringLiteral("StopShortCut=Shift+Ctrl+F5"),
                                 QStringLiteral("OpenFolderShortCut="),
                                 QStringLiteral("OptionsShortCut=Alt+Backspace"),
                                 QStringLiteral("ExtendedLinks=false"),
                                 QStringLiteral("RenderPages=2"),
                                 QStringLiteral("RenderDeadline=45"),
                                 QStringLiteral("KeepPartDays=0"),
                                 QStringLiteral("SkipDownloaded=false"),
                                 QStringLiteral("ReviewBeforeDownload=true"),
                                 QStringLiteral("FindShortCut=Shift+F7")});
  }
  // What the font box shows for the default "Tahoma": the font where the system has it, else the
  // desktop's font.
  static QString DefaultFontShown() {
    return QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
               ? QStringLiteral("Tahoma")
               : QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  }
  // Settings.ini as a fresh reader sees it.
  QStringList WrittenValues() const {
    TyaDownloadSettings written;
    written.Read();
    return SettingsValues(written);
  }
  // The update period of the element "Updater" as a fresh reader sees it.
  static QString StoredUpdatePeriod() { return TyaAppInfo(QStringLiteral("Updater")).UpdatePeriod(); }

  TestHome FHome;
  QString FAppXml;
  QStringList FInitial;
  TyaLanguageMaster FLanguages;
  TyaDownloadSettings FSettings;
  bool FAnswer = true;
  QStringList FQuestions;
  std::unique_ptr<TfrmOption> FDialog;
};

TEST_F(OptionsTest, ShowsTheSettingsWithTheListsFilled) {
  EXPECT_EQ(Control<QTabWidget>("pcMain")->currentIndex(), 0);
  EXPECT_EQ(Control<QLineEdit>("edtPath")->text(), FSettings.SavePath());
  EXPECT_EQ(Control<QComboBox>("cbbSkinList")->currentText(), QStringLiteral("Black"));
  EXPECT_EQ(Control<QComboBox>("cbbLanguages")->currentText(), QStringLiteral("English"));
  EXPECT_EQ(Control<QComboBox>("cbbLanguages")->count(), 2);
  EXPECT_EQ(Control<QFontComboBox>("cbbFontName")->currentText(), DefaultFontShown());
  EXPECT_EQ(Control<QComboBox>("cbbCheckUpdate")->currentText(), QStringLiteral("Weekly"));
  EXPECT_EQ(Control<QComboBox>("cbbStopShortCut")->currentText(), QStringLiteral("Shift+F5"));
  EXPECT_EQ(Control<QComboBox>("cbbOptionsShortCut")->count(), 109);
  const std::tuple<const char *, int, int, int> spins[] = {{"seWorkCount", 1, 20, 10},
                                                           {"seAnalysisThreadCount", 1, 20, 10},
                                                           {"seRetryCount", -1, 99, 3},
                                                           {"seFontSize", 6, 72, 9},
                                                           {"seSaveUrlListCount", 0, 100, 20},
                                                           {"seReadTimeOut", 0, INT_MAX, 6000},
                                                           {"seAnalyzeReadTimeOut", 0, INT_MAX, 12000}};
  for (const auto &[name, minimum, maximum, value] : spins) {
    SCOPED_TRACE(name);
    const QSpinBox *spin = Control<QSpinBox>(name);
    EXPECT_EQ(spin->minimum(), minimum);
    EXPECT_EQ(spin->maximum(), maximum);
    EXPECT_EQ(spin->value(), value);
  }
  EXPECT_GE(FDialog->width(), 605);
  EXPECT_GE(FDialog->height(), 430);
}

// A skin gives combo boxes paddings and an arrow of its own: the translated choices still show
// whole.
TEST_F(OptionsTest, ChoicesShowWholeUnderASkin) {
  const QString previous = qApp->styleSheet();
  qApp->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid #b4b4b4; padding: 2px 4px; padding-right: 20px; }"
                                     "QComboBox::drop-down { border-left: 1px solid #b4b4b4; width: 18px; }"));
  TfrmOption dialog(FSettings, FLanguages);
  dialog.show();
  for (const char *name : {"cbbRenderPages", "cbbCheckUpdate"}) {
    auto *combo = dialog.findChild<QComboBox *>(QLatin1String(name));
    ASSERT_NE(combo, nullptr) << name;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i)
      EXPECT_GE(field.width(), combo->fontMetrics().horizontalAdvance(combo->itemText(i)))
          << name << ": " << combo->itemText(i).toStdString();
  }
  qApp->setStyleSheet(previous);
}

TEST_F(OptionsTest, CloseEscapeAndTheTitleBarChangeNothing) {
  int changes = 0;
  FSettings.SetOnChange([&changes](TyaDownloadSettings *) { ++changes; });
  const std::function<void()> ways[] = {[this] { Click("btnClose"); },
                                        [this] { QTest::keyClick(FDialog.get(), Qt::Key_Escape); },
                                        [this] { FDialog->close(); }};
  for (const auto &closeTheDialog : ways) {
    FDialog->show();
    ChangeEveryControl();
    Select(Control<QComboBox>("cbbCheckUpdate"), QStringLiteral("Never"));
    QSignalSpy finished(FDialog.get(), &TfrmOption::closedWith);
    closeTheDialog();
    EXPECT_FALSE(FDialog->isVisible());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].value<TfrmOption::TResult>(), TfrmOption::mrCancel);
  }
  EXPECT_EQ(SettingsValues(FSettings), FInitial);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(StoredUpdatePeriod(), QStringLiteral("1"));
}

TEST_F(OptionsTest, ApplyStoresEveryControlAndRaisesChangeThenCloseKeepsThem) {
  int changes = 0;
  FSettings.SetOnChange([&](TyaDownloadSettings *ASender) {
    EXPECT_EQ(ASender, &FSettings);
    EXPECT_EQ(SettingsValues(FSettings), ChangedValues()) << "stored before the change is raised";
    ++changes;
  });
  ChangeEveryControl();
  Click("btnApply");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(FDialog->isVisible());
  Click("btnClose");
  EXPECT_EQ(SettingsValues(FSettings), ChangedValues());

  // The next show loads what was stored.
  FDialog->show();
  EXPECT_EQ(Control<QComboBox>("cbbLanguages")->currentText(), QStringLiteral("Deutsch"));
  EXPECT_EQ(Control<QComboBox>("cbbOpenFolderShortCut")->currentText(), QString());
  EXPECT_EQ(Control<QSpinBox>("seRetryCount")->value(), -1);
}

TEST_F(OptionsTest, OkStoresAndAccepts) {
  int changes = 0;
  FSettings.SetOnChange([&changes](TyaDownloadSettings *) { ++changes; });
  ChangeEveryControl();
  QSignalSpy finished(FDialog.get(), &TfrmOption::closedWith);
  Click("btnOk");
  EXPECT_FALSE(FDialog->isVisible());
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(FDialog->Result(), TfrmOption::mrOk);
  EXPECT_EQ(SettingsValues(FSettings), ChangedValues());
  EXPECT_EQ(changes, 0) << "after Ok the main window applies the settings itself";
}

TEST_F(OptionsTest, OkAndApplyWriteSettingsIniAtOnce) {
  ASSERT_FALSE(QFileInfo::exists(FSettings.GetIniFileName()));
  ChangeEveryControl();
  Click("btnApply");
  EXPECT_EQ(WrittenValues(), ChangedValues());
  Control<QSpinBox>("seWorkCount")->setValue(6);
  Click("btnOk");
  EXPECT_EQ(WrittenValues(), WithValues(ChangedValues(), {QStringLiteral("DownloadCount=6")}));
}

// The Language box shows the language that is loaded for the setting, whatever its spelling (a
// first start has none: English); a font the system lacks shows as the desktop's font.
TEST_F(OptionsTest, LanguageAndFontShowWhatTheWindowsUse) {
  const struct {
    const char *Language;
    const char *Shown;
  } languages[] = {{"", "English"}, {"  ", "English"}, {"DEFAULT", "English"}, {"Deutsch.en", "Deutsch"}};
  for (const auto &c : languages) {
    SCOPED_TRACE(c.Language);
    FSettings.SetLanguage(QLatin1String(c.Language));
    FDialog->hide();
    FDialog->show();
    EXPECT_EQ(Control<QComboBox>("cbbLanguages")->currentText(), QLatin1String(c.Shown));
  }
  const QString installed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  const struct {
    QString FontName;
    QString Shown;
  } fonts[] = {
      {QStringLiteral("No Such Font Family"), installed}, {QString(), DefaultFontShown()}, {installed, installed}};
  for (const auto &c : fonts) {
    SCOPED_TRACE(c.FontName.toStdString());
    FSettings.SetFontName(c.FontName);
    FDialog->hide();
    FDialog->show();
    EXPECT_EQ(Control<QFontComboBox>("cbbFontName")->currentText(), c.Shown);
  }
}

TEST_F(OptionsTest, NeverWritesFourAndKeepsWhatTheUpdaterWroteMeanwhile) {
  // The update checker records a newer version while the dialog is open.
  QByteArray updated = cAppXml;
  updated.replace("DisplayVer=\"\"", "DisplayVer=\"2.0\"");
  FHome.WriteFile(QStringLiteral("App.xml"), updated);

  Select(Control<QComboBox>("cbbCheckUpdate"), QStringLiteral("Never"));
  Click("btnOk");
  EXPECT_EQ(StoredUpdatePeriod(), QStringLiteral("4"));
  EXPECT_EQ(TyaAppInfo(QStringLiteral("Updater")).DisplayVer(), QStringLiteral("2.0"));
  EXPECT_EQ(TyaAppInfo(QStringLiteral("Kestrup")).UpdatePeriod(), QStringLiteral("3"));
}

TEST_F(OptionsTest, UnchangedPeriodLeavesAppXmlUntouched) {
  QFile file(FAppXml);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QDateTime old = QDateTime::currentDateTime().addDays(-3);
  ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
  file.close();
  ChangeEveryControl();
  Click("btnApply");
  Click("btnOk");
  QFile after(FAppXml);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), cAppXml);
  EXPECT_EQ(QFileInfo(FAppXml).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

TEST_F(OptionsTest, UpdatePeriodThatIsNoValidIndexShowsWeeklyAndIsNotRewritten) {
  for (const char *period : {"", "x", "7", "-1"}) {
    SCOPED_TRACE(period);
    QByteArray content = cAppXml;
    content.replace("Updater\" UpdatePeriod=\"1\"", QByteArray("Updater\" UpdatePeriod=\"") + period + "\"");
    FHome.WriteFile(QStringLiteral("App.xml"), content);
    TfrmOption dialog(FSettings, FLanguages);
    dialog.show();
    auto *list = dialog.findChild<QComboBox *>(QStringLiteral("cbbCheckUpdate"));
    EXPECT_EQ(list->currentIndex(), 1);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
    QFile file(FAppXml);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
  }
}

// As in the program (the main window keeps damaged files aside): the damaged file is kept aside
// as App.xml.bad and named; the chosen period goes into a sound new file.
TEST_F(OptionsTest, MalformedAppXmlIsSetAsideReportedAndReplaced) {
  TyaAppInfo::SetKeepDamagedFileAside(true);
  const std::shared_ptr<void> restore(nullptr, [](void *) { TyaAppInfo::SetKeepDamagedFileAside(false); });
  QStringList infos;
  SetInfoBoxHandler([&infos](const QString &AText, const QString &) { infos << AText; });
  Select(Control<QComboBox>("cbbCheckUpdate"), QStringLiteral("Daily"));
  FHome.WriteFile(QStringLiteral("App.xml"), "<Application><Updater");
  Click("btnOk");
  SetInfoBoxHandler(nullptr);
  ASSERT_EQ(infos.size(), 1);
  EXPECT_TRUE(infos[0].contains(FAppXml)) << infos[0].toStdString();
  EXPECT_EQ(FSettings.SkinName(), QStringLiteral("Black")) << "the settings are stored all the same";
  QFile aside(FAppXml + QStringLiteral(".bad"));
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), QByteArray("<Application><Updater"));
  EXPECT_EQ(TyaAppInfo(QStringLiteral("Updater")).UpdatePeriod(), QStringLiteral("0"));
}

TEST_F(OptionsTest, LanguageChangeWithApplyTranslatesTheDialogAtOnce) {
  // As the main window does: apply the chosen language when the settings change.
  FSettings.SetOnChange([this](TyaDownloadSettings *) { FLanguages.Load(FSettings.Language()); });
  EXPECT_EQ(Control<QTabWidget>("pcMain")->tabText(0), QStringLiteral("General"));
  Select(Control<QComboBox>("cbbLanguages"), QStringLiteral("Deutsch"));
  Click("btnApply");
  EXPECT_EQ(Control<QTabWidget>("pcMain")->tabText(0), QStringLiteral("Allgemein"));
  EXPECT_EQ(Control<QPushButton>("btnOk")->text(), QStringLiteral("OK"));
  EXPECT_EQ(Control<QPushButton>("btnDefaultStopShortCut")->text(), QStringLiteral("Standard"));
  EXPECT_EQ(Control<QLabel>("lblSkin")->text(), QStringLiteral("Oberfl\u00E4che"));
  EXPECT_EQ(Control<QComboBox>("cbbCheckUpdate")->itemText(4), QStringLiteral("Nie"));
  EXPECT_EQ(Control<QComboBox>("cbbCheckUpdate")->currentIndex(), 1);
  EXPECT_EQ(Control<QCheckBox>("cbExtendedLinks")->text(), ExtendedLinksCaption());
  EXPECT_EQ(FDialog->windowTitle(), QStringLiteral("Options"));
}

TEST_F(OptionsTest, DefaultButtonsSetOnlyTheirListsText) {
  const std::pair<const char *, const char *> rows[] = {{"URLCapture", "F6"},  {"Download", "F5"},
                                                        {"Stop", "Shift+F5"},  {"OpenFolder", "F8"},
                                                        {"Options", "Ctrl+O"}, {"Find", "Ctrl+F5"}};
  for (const auto &[row, expected] : rows)
    Select(Control<QComboBox>(("cbb" + std::string(row) + "ShortCut").c_str()), QStringLiteral("Ctrl+Q"));
  const QStringList before = SettingsValues(FSettings);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].first);
    Click(("btnDefault" + std::string(rows[i].first) + "ShortCut").c_str());
    for (size_t j = 0; j < std::size(rows); ++j)
      EXPECT_EQ(Control<QComboBox>(("cbb" + std::string(rows[j].first) + "ShortCut").c_str())->currentText(),
                j <= i ? QLatin1String(rows[j].second) : QLatin1String("Ctrl+Q"));
  }
  EXPECT_EQ(SettingsValues(FSettings), before);
}

TEST_F(OptionsTest, ClearUrlListAsksThenDeletesTheHistoryAndTellsTheMainWindow) {
  const QString aList = FHome.WriteFile(QStringLiteral("AUrlList.txt"), "http://a.example/\n");
  const QString mList = FHome.WriteFile(QStringLiteral("MUrlList.txt"), "http://m.example/\n");
  QSignalSpy cleared(FDialog.get(), &TfrmOption::urlListCleared);
  EXPECT_EQ(Control<QToolButton>("btnClearUrlList")->toolTip(), QStringLiteral("Clear url list"));

  FAnswer = false;
  Click("btnClearUrlList");
  EXPECT_EQ(FQuestions, QStringList{QStringLiteral("Confirm to clear?")});
  EXPECT_TRUE(QFile::exists(aList));
  EXPECT_EQ(cleared.count(), 0);
  EXPECT_FALSE(FDialog->UrlListChanged());

  FAnswer = true;
  Click("btnClearUrlList");
  EXPECT_FALSE(QFile::exists(aList));
  EXPECT_FALSE(QFile::exists(mList));
  EXPECT_EQ(cleared.count(), 1);
  EXPECT_TRUE(FDialog->UrlListChanged());
}

TEST_F(OptionsTest, SettingsTheListsDoNotHoldSelectNothingOrStayListed) {
  FSettings.SetSkinName(QStringLiteral("Pink"));
  FSettings.SetLanguage(QStringLiteral("Klingon"));
  // Qt's own modifier order, and a short cut that is not among the offered ones.
  FSettings.SetStopShortCut(QStringLiteral("Ctrl+Shift+F5"));
  FSettings.SetOptionsShortCut(QStringLiteral("Alt+X"));
  FDialog->hide();
  FDialog->show();
  EXPECT_EQ(Control<QComboBox>("cbbSkinList")->currentIndex(), -1);
  EXPECT_EQ(Control<QComboBox>("cbbLanguages")->currentIndex(), -1);
  Click("btnOk");
  EXPECT_EQ(FSettings.SkinName(), QString());
  EXPECT_EQ(FSettings.Language(), QString());
  EXPECT_EQ(FSettings.StopShortCut(), QStringLiteral("Shift+Ctrl+F5"));
  EXPECT_EQ(FSettings.OptionsShortCut(), QStringLiteral("Alt+X"));
}

TEST_F(OptionsTest, FolderPickerStartsAtThePathAndReplacesIt) {
  const QString chosen = FHome.Path() + QStringLiteral("Chosen");
  ASSERT_TRUE(QDir().mkpath(chosen));
  ASSERT_TRUE(QDir().mkpath(FSettings.SavePath()));
  auto *browse = Control<QLineEdit>("edtPath")->findChild<QAction *>(QStringLiteral("edtPathPropertiesButton"));
  ASSERT_NE(browse, nullptr);
  browse->trigger();
  auto *picker = FDialog->findChild<QFileDialog *>(QStringLiteral("dlgBrowsePath"));
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(QDir(picker->directory()).absolutePath(), QDir(FSettings.SavePath()).absolutePath());
  emit picker->fileSelected(chosen);
  EXPECT_EQ(Control<QLineEdit>("edtPath")->text(), chosen);
  picker->reject();
}

TEST(ShortCutTexts, AreTheOfferedKeysAndConvertToKeysAndBack) {
  const QStringList &texts = ShortCutTexts();
  ASSERT_EQ(texts.size(), 109);
  EXPECT_EQ(texts.first(), QString());
  const std::pair<int, const char *> samples[] = {
      {1, "Ctrl+A"},      {26, "Ctrl+Z"},   {27, "Ctrl+Alt+A"},     {53, "F1"},
      {65, "Ctrl+F1"},    {81, "Shift+F5"}, {89, "Shift+Ctrl+F1"},  {101, "Ins"},
      {102, "Shift+Ins"}, {104, "Del"},     {107, "Alt+Backspace"}, {108, "Shift+Alt+Backspace"}};
  for (const auto &[index, text] : samples)
    EXPECT_EQ(texts[index], QLatin1String(text)) << index;
  for (const char *defaultText : {"F6", "F5", "Shift+F5", "F8", "Ctrl+O"})
    EXPECT_TRUE(texts.contains(QLatin1String(defaultText))) << defaultText;
  EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), 109);
  for (int i = 1; i < texts.size(); ++i) {
    const QKeySequence key = TextToShortCut(texts[i]);
    ASSERT_EQ(key.count(), 1) << texts[i].toStdString();
    EXPECT_EQ(ShortCutToText(key), texts[i]);
  }
  EXPECT_EQ(TextToShortCut(QStringLiteral("Ctrl+Shift+F1")), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F1));
  for (const char *none : {"", "Nonsense+", "Ctrl+A, Ctrl+B"})
    EXPECT_TRUE(TextToShortCut(QLatin1String(none)).isEmpty()) << none;
}
} // namespace
