// Language files: the folder scan, loading into the translation table, and the shipped files
// (every key the code asks for, with its built-in text, and a complete translation).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include "Lib/core/yLanguage.h"
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yProgramFolder.h"
#include "Lib/platform/yStringList.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestHome.h"

#include <QTemporaryDir>

namespace {
// Gives each test its own folder for language files and an empty translation table afterwards.
// Files are added before the master is made, because making it scans the folder; the tests that
// change files later do so to show what the scan remembers and what a load reads afresh.
class LanguageTest : public ::testing::Test {
protected:
  // The table read by GetLangStr is shared by the whole process, so texts loaded in one test would
  // otherwise still be there in the next.
  void TearDown() override { ClearLangTable(); }

  QString AddLanguage(const QString &AFileName, const QByteArray &AContent) const {
    return FHome.WriteFile(QStringLiteral("Languages/") + AFileName, AContent);
  }
  // Create is a separate step after construction. A base class constructor could not reach the
  // overrides of a subclass, and the scan depends on them.
  static std::unique_ptr<TyaLanguageMaster> NewMaster() {
    auto master = std::make_unique<TyaLanguageMaster>();
    master->Create();
    return master;
  }

  TestHome FHome;
};

// Probes the table with one key: "Ok" means that the key is absent and the built-in text was used,
// while an empty result means that the loaded file holds an empty value.
QString Ok() { return GetLangStr(QStringLiteral("rsOk"), QStringLiteral("Ok")); }

// The files are added out of order, so the order found must come from the scan. A title of blanks
// counts as none and gives way to the file name, the extension matches in either case, and a
// folder called Folder.en is not a language.
TEST_F(LanguageTest, ScanListsFilesAlphabeticallyWithTitleOrFileName) {
  AddLanguage(QStringLiteral("Zulu.en"), "[Language]\nTitle=isiZulu\n");
  AddLanguage(QStringLiteral("NoTitle.en"), "[Res]\nrsOk=x\n");
  AddLanguage(QStringLiteral("Blank.en"), "[Language]\nTitle=   \n");
  AddLanguage(QStringLiteral("Upper.EN"), "[Language]\nTitle=Upper\n");
  AddLanguage(QStringLiteral("notes.txt"), "[Language]\nTitle=Not a language\n");
  QDir().mkpath(FHome.Path() + QStringLiteral("Languages/Folder.en"));

  const auto master = NewMaster();
  // An ASSERT, because the loop below follows the pointers from GetItem, which are null beyond the
  // last entry.
  ASSERT_EQ(master->LanguageCount(), 4);
  const QStringList expected[] = {{QStringLiteral("Blank"), QStringLiteral("Blank")},
                                  {QStringLiteral("NoTitle"), QStringLiteral("NoTitle")},
                                  {QStringLiteral("Upper"), QStringLiteral("Upper")},
                                  {QStringLiteral("Zulu"), QStringLiteral("isiZulu")}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(master->GetItem(i)->Name(), expected[i][0]);
    EXPECT_EQ(master->GetItem(i)->Title(), expected[i][1]);
    EXPECT_TRUE(QFile::exists(master->GetItem(i)->FileName()));
  }
  EXPECT_EQ(master->GetItem(4), nullptr);
  EXPECT_EQ(master->GetItem(-1), nullptr);
  EXPECT_EQ(master->IndexOfName(QStringLiteral("zulu")), 3);
  EXPECT_EQ(master->IndexOfName(QStringLiteral("Klingon")), -1);
  EXPECT_EQ(master->GetTitleByName(QStringLiteral("ZULU")), QStringLiteral("isiZulu"));
  EXPECT_EQ(master->GetTitleByName(QStringLiteral("Klingon")), QString());
}

TEST_F(LanguageTest, NoLanguageFolderLeavesBuiltInTexts) {
  const auto master = NewMaster();
  EXPECT_EQ(master->LanguageCount(), 0);
  // An empty name stands for Default.en. The name is recorded even though no such file exists, and
  // the texts stay built in.
  master->Load(QString());
  EXPECT_EQ(master->LanguageName(), QStringLiteral("Default.en"));
  EXPECT_EQ(Ok(), QStringLiteral("Ok"));
}

TEST_F(LanguageTest, LoadFillsTableCaseInsensitivelyAndKeepsEmptyValues) {
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows, so
  // the b and e of "ber" would become part of it. The content starts with a byte order mark, which
  // must not hide the first section.
  AddLanguage(QStringLiteral("Test.en"), "\xEF\xBB\xBF[Language]\nTitle=Test\n[Res]\nrsok=\nRSABOUT=\xC3\x9C"
                                         "ber\nrsAbout=second\n"
                                         "rsAnalysisUrl=Seite: %s\n[Other]\nrsHelp=not a text\n");
  const auto master = NewMaster();
  master->Load(QStringLiteral("Test"));
  EXPECT_EQ(master->LanguageName(), QStringLiteral("Test.en"));
  // An empty translation is used as it is; the first of two spellings of a key counts.
  EXPECT_EQ(Ok(), QString());
  EXPECT_EQ(GetLangStr(QStringLiteral("rsAbout"), QStringLiteral("About")), QStringLiteral("\u00DCber"));
  EXPECT_EQ(GetLangStr(QStringLiteral("rsAnalysisUrl"), QString()), QStringLiteral("Seite: %s"));
  // The key rsHelp stands in section Other, and texts are taken from Res alone, so the built-in
  // text remains.
  EXPECT_EQ(GetLangStr(QStringLiteral("rsHelp"), QStringLiteral("Help")), QStringLiteral("Help"));
}

TEST_F(LanguageTest, AnInstalledProgramListsAndLoadsTheUsersOwnLanguagesFirst) {
  // The marker file makes the program folder count as an installation, which brings the user's own
  // language folder into play.
  FHome.WriteFile(QLatin1String(cInstallMarker), QByteArray());
  QTemporaryDir user;
  // Points the configuration folder to a temporary one, so that languages of the person running
  // the tests can't get into the list. It must be set before the master scans.
  ScopedEnv config("XDG_CONFIG_HOME", user.path().toLocal8Bit());
  AddLanguage(QStringLiteral("Bee.en"), "[Language]\nTitle=Shipped Bee\n[Res]\nrsOk=shipped\n");
  AddLanguage(QStringLiteral("Cee.en"), "[Language]\nTitle=Cee\n[Res]\nrsOk=cee\n");
  QDir().mkpath(user.path() + QStringLiteral("/kestrup/Languages"));
  QFile own(user.path() + QStringLiteral("/kestrup/Languages/Bee.en"));
  ASSERT_TRUE(own.open(QIODevice::WriteOnly));
  own.write("[Language]\nTitle=My Bee\n[Res]\nrsOk=mine\n");
  // Closing writes out the buffered bytes; without it the master could read an empty file.
  own.close();

  const auto master = NewMaster();
  // Bee exists in both folders but is listed once, with the user's title, while Cee is still taken
  // from the shipped folder.
  QStringList titles;
  for (int i = 0; i < master->LanguageCount(); ++i)
    titles << master->GetItem(i)->Title();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("My Bee"), QStringLiteral("Cee")}));
  master->Load(QStringLiteral("Bee"));
  EXPECT_EQ(Ok(), QStringLiteral("mine"));
  master->Load(QStringLiteral("Cee"));
  EXPECT_EQ(Ok(), QStringLiteral("cee"));
}

TEST_F(LanguageTest, NamesThatFindNoFileKeepThePreviousTexts) {
  AddLanguage(QStringLiteral("Default.en"), "[Res]\nrsOk=Default-Ok\n");
  AddLanguage(QStringLiteral("Gone.en"), "[Res]\nrsOk=Gone-Ok\n");
  AddLanguage(QStringLiteral("Plain.txt"), "[Res]\nrsOk=Txt-Ok\n");
  FHome.WriteFile(QStringLiteral("Outside.en"), "[Res]\nrsOk=Outside-Ok\n");
  FHome.WriteFile(QStringLiteral("Languages/sub/Inner.en"), "[Res]\nrsOk=Inner-Ok\n");
  const auto master = NewMaster();
  // A name of blanks is treated like an empty one and loads Default.en. Its text is the baseline
  // that must survive each failed load below.
  master->Load(QStringLiteral("  "));
  ASSERT_EQ(Ok(), QStringLiteral("Default-Ok"));

  // Removed after the scan, so this language was there when the master was made but can no longer
  // be read.
  QFile::remove(FHome.Path() + QStringLiteral("Languages/Gone.en"));
  // Plain becomes Plain.en, which does not exist. Outside.en and Inner.en do exist, but a name
  // containing a path must not lead out of the language folder or into a folder below it.
  const QString missing[] = {QStringLiteral("Gone"),          QStringLiteral("Plain.txt.en") /* dot: taken whole */,
                             QStringLiteral("Plain"),         QStringLiteral("../Outside"),
                             QStringLiteral("../Outside.en"), QStringLiteral("sub/Inner.en")};
  for (const QString &name : missing) {
    SCOPED_TRACE(name.toStdString());
    master->Load(name);
    EXPECT_EQ(Ok(), QStringLiteral("Default-Ok"));
  }
  // A name that already has an extension is not given another one.
  master->Load(QStringLiteral("Plain.txt"));
  EXPECT_EQ(master->LanguageName(), QStringLiteral("Plain.txt"));
  EXPECT_EQ(Ok(), QStringLiteral("Txt-Ok"));
}

TEST_F(LanguageTest, UpperCaseExtensionLoadsUnderItsRealName) {
  // On a file system that tells case apart, adding ".en" to Bee would miss this file, so the load
  // by index has to use the name found by the scan.
  AddLanguage(QStringLiteral("Bee.EN"), "[Language]\nTitle=Bee\n[Res]\nrsOk=Bzz\n");
  const auto master = NewMaster();
  ASSERT_EQ(master->LanguageCount(), 1);
  master->Load(0);
  EXPECT_EQ(Ok(), QStringLiteral("Bzz"));
  EXPECT_EQ(master->LanguageName(), QStringLiteral("Bee.EN"));
}

TEST_F(LanguageTest, LoadByIndexIgnoresInvalidIndexes) {
  AddLanguage(QStringLiteral("A.en"), "[Res]\nrsOk=A-Ok\n");
  AddLanguage(QStringLiteral("B.en"), "[Res]\nrsOk=B-Ok\n");
  const auto master = NewMaster();
  master->Load(1);
  EXPECT_EQ(master->LanguageName(), QStringLiteral("B.en"));
  EXPECT_EQ(Ok(), QStringLiteral("B-Ok"));
  // With two languages the valid indexes are 0 and 1, so these are the nearest values outside.
  // Both the name and the texts must stay those of B.en.
  for (int index : {-1, 2}) {
    master->Load(index);
    EXPECT_EQ(master->LanguageName(), QStringLiteral("B.en"));
    EXPECT_EQ(Ok(), QStringLiteral("B-Ok"));
  }
  // Loading another language replaces the table: keys it lacks fall back to the built-in text.
  AddLanguage(QStringLiteral("A.en"), "[Res]\nrsHelp=A-Help\n");
  // A.en was rewritten after the scan, and the load reads its new content: rsOk is neither A-Ok
  // nor the earlier B-Ok but the built-in text.
  master->Load(0);
  EXPECT_EQ(Ok(), QStringLiteral("Ok"));
  EXPECT_EQ(GetLangStr(QStringLiteral("rsHelp"), QString()), QStringLiteral("A-Help"));
}

// A subclass's helper and file extension take part in the scan and the load.
TEST_F(LanguageTest, SubclassChoosesHelperAndExtension) {
  class FixedTitleHelper : public TyaLanguageHelper {
  public:
    QString GetTitleByFileName(const QString &) override { return QStringLiteral("Custom"); }
  };
  class CustomMaster : public TyaLanguageMaster {
  public:
    // Each call hands a new helper to the caller, who owns it.
    std::unique_ptr<TyaLanguageHelper> GetHelperClass() const override { return std::make_unique<FixedTitleHelper>(); }
    // The extension includes its dot, as it is appended to a name such as One as it stands.
    QString GetFileExt() const override { return QStringLiteral(".lng"); }
  };
  // One.lng has no title, so "Custom" can come from the helper alone. Two.en shows that the new
  // extension replaces .en and is not searched in addition to it.
  AddLanguage(QStringLiteral("One.lng"), "[Res]\nrsOk=lng-Ok\n");
  AddLanguage(QStringLiteral("Two.en"), "[Res]\nrsOk=en-Ok\n");
  CustomMaster master;
  master.Create();
  ASSERT_EQ(master.LanguageCount(), 1);
  EXPECT_EQ(master.GetItem(0)->Title(), QStringLiteral("Custom"));
  master.Load(QStringLiteral("One"));
  EXPECT_EQ(Ok(), QStringLiteral("lng-Ok"));
}

// ---- The shipped language files ----

QString SourceRoot() { return QDir(QStringLiteral(KESTRUP_TEST_DATA "/../..")).absolutePath() + QLatin1Char('/'); }
// The shipped files are read from the source tree, found relative to the test data folder, and not
// from a test's home folder.
QString ShippedLanguages() { return SourceRoot() + QStringLiteral("resources/Languages/"); }

// Keys of section "Res" with their values, in file order.
QList<QPair<QString, QString>> ResEntries(const QString &AFileName) {
  // Keys are collected first, then each value is read by its key. A list is returned and not a
  // map, so the file order is kept and the callers decide how keys are compared.
  const TyaIniFile ini(AFileName);
  TyaStringList keys;
  ini.ReadSection(QStringLiteral("Res"), keys);
  QList<QPair<QString, QString>> entries;
  for (int i = 0; i < keys.Count(); ++i)
    entries.append({keys.Strings(i), ini.ReadString(QStringLiteral("Res"), keys.Strings(i), QString())});
  return entries;
}

// The placeholders of a text, sorted: a translation must keep every one.
QStringList Placeholders(const QString &AText) {
  // Takes one character after the percent sign, so "Seite: %s" gives "%s" and "%10" would give
  // "%1".
  static const QRegularExpression placeholder(QStringLiteral("%[sd1-9]"));
  QStringList found;
  for (auto it = placeholder.globalMatch(AText); it.hasNext();)
    found.append(it.next().captured());
  // Word order may differ between languages: "%1 of %2" and "%2 of %1" give the same sorted list.
  // Repeated placeholders are kept, so their number is compared too.
  found.sort();
  return found;
}

// Every "rs..." key literal in the program's sources, with the built-in text where a call to
// GetLangStr spells both out.
QMap<QString, QString> KeysAskedForByTheCode() {
  // Finds a quoted key wherever it stands, also outside a call to GetLangStr, as long as a capital
  // letter follows "rs".
  static const QRegularExpression keyLiteral(QStringLiteral("\"(rs[A-Z][A-Za-z0-9]*)\""));
  // Matches calls in which key and text are both a single QStringLiteral, across line breaks and
  // with escaped quotes inside the text. A call with another kind of fallback does not match, and
  // its key is then known without a text.
  static const QRegularExpression call(QStringLiteral(
      R"re(GetLangStr\(\s*QStringLiteral\("(rs\w+)"\)\s*,\s*QStringLiteral\("((?:[^"\\]|\\.)*)"\)\s*\))re"));
  QMap<QString, QString> keys;
  for (const QString &folder : {QStringLiteral("Lib"), QStringLiteral("app"), QStringLiteral("updater")}) {
    QDirIterator it(SourceRoot() + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      if (!file.open(QIODevice::ReadOnly))
        continue;
      const QString source = QString::fromUtf8(file.readAll());
      for (auto m = keyLiteral.globalMatch(source); m.hasNext();) {
        const QString key = m.next().captured(1);
        // A key without a text must not overwrite one whose text was found in an earlier file. The
        // second pass below does overwrite, so a spelled-out text replaces the empty entry.
        if (!keys.contains(key))
          keys.insert(key, QString());
      }
      for (auto m = call.globalMatch(source); m.hasNext();) {
        const auto match = m.next();
        // Of the escapes, just the quote is turned back; any other stays in the text as two
        // characters, the way the source spells it.
        keys.insert(match.captured(1), QString(match.captured(2)).replace(QLatin1String("\\\""), QLatin1String("\"")));
      }
    }
  }
  return keys;
}

TEST(ShippedLanguages, DefaultHoldsEveryKeyTheCodeAsksForWithItsBuiltInText) {
  const QString fileName = ShippedLanguages() + QStringLiteral("Default.en");
  ASSERT_TRUE(QFile::exists(fileName));
  QMap<QString, QString> shipped;
  for (const auto &entry : ResEntries(fileName))
    shipped.insert(entry.first, entry.second);
  const QMap<QString, QString> asked = KeysAskedForByTheCode();
  // If the folders were not found, the map would be empty and the loop below would pass without
  // checking a thing.
  ASSERT_FALSE(asked.isEmpty());
  for (auto it = asked.constBegin(); it != asked.constEnd(); ++it) {
    // ADD_FAILURE lets the loop go on, so one run names all missing or differing keys. Where the
    // code gave no text, the presence of the key is enough.
    if (!shipped.contains(it.key()))
      ADD_FAILURE() << it.key().toStdString() << " is missing from Default.en";
    else if (!it.value().isEmpty() && shipped.value(it.key()) != it.value())
      ADD_FAILURE() << it.key().toStdString() << ": Default.en has \"" << shipped.value(it.key()).toStdString()
                    << "\", the code's built-in text is \"" << it.value().toStdString() << '"';
  }
  EXPECT_FALSE(
      TyaIniFile(fileName).ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString()).isEmpty());
}

TEST(ShippedLanguages, EveryTranslationHoldsTheSameKeysAndPlaceholders) {
  const auto english = ResEntries(ShippedLanguages() + QStringLiteral("Default.en"));
  const QStringList files = QDir(ShippedLanguages()).entryList({QStringLiteral("*.en")}, QDir::Files);
  // Default.en counts as one of the two. It also goes through the loop, so its own encoding,
  // duplicate keys and empty texts are checked as well.
  ASSERT_GE(files.size(), 2) << "a translation ships beside Default.en";
  for (const QString &file : files) {
    SCOPED_TRACE(file.toStdString());
    const QString fileName = ShippedLanguages() + file;
    QFile raw(fileName);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The raw bytes are decoded here because hasError reports on what has been decoded so far, and
    // carriage returns must still be visible.
    const QString decoded = utf8.decode(raw.readAll());
    EXPECT_FALSE(utf8.hasError()) << "not UTF-8";
    EXPECT_FALSE(decoded.contains(QLatin1Char('\r')));

    const auto entries = ResEntries(fileName);
    QMap<QString, QString> values;
    for (const auto &entry : entries) {
      // Lookups in the table ignore case, so rsOk and RSOK would be the same key twice; lower case
      // makes them collide here.
      EXPECT_FALSE(values.contains(entry.first.toLower())) << "twice: " << entry.first.toStdString();
      values.insert(entry.first.toLower(), entry.second);
    }
    // Equal size, no duplicates and every English key present together mean that the translation
    // has no surplus key either.
    ASSERT_EQ(entries.size(), english.size());
    for (const auto &entry : english) {
      SCOPED_TRACE(entry.first.toStdString());
      ASSERT_TRUE(values.contains(entry.first.toLower()));
      EXPECT_FALSE(values.value(entry.first.toLower()).isEmpty());
      EXPECT_EQ(Placeholders(values.value(entry.first.toLower())), Placeholders(entry.second));
    }
    EXPECT_FALSE(
        TyaIniFile(fileName).ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString()).isEmpty());
  }
}

TEST_F(LanguageTest, ShippedGermanLoadsThroughTheMaster) {
  // The shipped files are copied into the test's own folder, so they pass through the same scan
  // and load as on a user's machine.
  for (const QString &file : {QStringLiteral("Default.en"), QStringLiteral("Deutsch.en")}) {
    QFile source(ShippedLanguages() + file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    AddLanguage(file, source.readAll());
  }
  const auto master = NewMaster();
  ASSERT_EQ(master->LanguageCount(), 2);
  EXPECT_EQ(master->GetTitleByName(QStringLiteral("Default")), QStringLiteral("English"));
  EXPECT_EQ(master->GetTitleByName(QStringLiteral("Deutsch")), QStringLiteral("Deutsch"));
  // If the name were not found, the index would be -1, the load would do nothing, and the German
  // texts expected next would be missing.
  master->Load(master->IndexOfName(QStringLiteral("Deutsch")));
  EXPECT_EQ(GetLangStr(QStringLiteral("rsAbout"), QStringLiteral("About")), QStringLiteral("\u00DCber"));
  EXPECT_EQ(GetLangStr(QStringLiteral("rsClose"), QStringLiteral("Close")), QStringLiteral("Schlie\u00DFen"));
  master->Load(QString());
  // The fallback is empty here, so "About" must really come from Default.en and not from the
  // built-in text.
  EXPECT_EQ(GetLangStr(QStringLiteral("rsAbout"), QString()), QStringLiteral("About"));
}
} // namespace
