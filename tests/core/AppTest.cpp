/*
 * Checks how TyaAppInfo loads a program's element from App.xml, saves it back, judges update
 * addresses and finds language files. Apart from the address table, a test first makes a TestHome
 * folder, then puts in the files it needs, and constructs the object last, because the constructor
 * already reads App.xml. Saved results are compared as raw bytes or read back through a fresh
 * object or document, so the file on disk is judged and not the values still held in memory. Two
 * settings outlast a single test, the static switch for damaged files and the KESTRUP_SITE
 * variable, so the tests that change them put them back.
 */
#include "Lib/core/yApp.h"
#include "Lib/core/yXML.h"
#include "tests/support/TestHome.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace {
// Saved files are compared byte for byte, so the exact declaration and its CRLF line end are part
// of the expected format.
const QByteArray cHeader = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n");

// The result of open is ignored: a file that can't be opened yields an empty array, which callers
// see as a mismatch. Without the Text flag the CRLF pairs arrive unchanged.
QByteArray ReadAll(const QString &AFileName) {
  QFile f(AFileName);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// The two program elements differ on purpose: Version and Extra stand only on Kestrup, DisplayVer
// only on Updater, so a value taken from the wrong element shows up. Extra and the Other element
// are there to prove that a save keeps content it has no use for.
const QByteArray cTwoPrograms =
    cHeader + "<Application>\r\n"
              "  <Kestrup Name=\"Kestrup\" DisplayName=\"Main\" Version=\"2.0\" Extra=\"keep\" UpdatePeriod=\"3\"/>\r\n"
              "  <Other a=\"b\"/>\r\n"
              "  <Updater Name=\"Updater\" DisplayName=\"Checker\" UpdatePeriod=\"0\" DisplayVer=\"9\"/>\r\n"
              "  <Language Name=\"Deutsch\" DisplayName=\"German\" Encoding=\"UTF-8\"/>\r\n"
              "</Application>\r\n";
} // namespace

TEST(AppInfo, MissingFileGivesBuiltInsAndSaveCreatesIt) {
  TestHome home;
  TyaAppInfo info(QStringLiteral("Kestrup"));
  EXPECT_TRUE(info.DisplayName().isEmpty());
  EXPECT_EQ(info.Mail(), QStringLiteral("support@morvale.example"));
  EXPECT_EQ(info.HomePage(), QStringLiteral("https://www.morvale.example/"));
  // The value set here must not reach the file: the attribute list expected below ends with
  // UpdateServer and has no UpdateUrl.
  info.SetUpdateUrl(QStringLiteral("not in a new file"));
  info.Save();
  EXPECT_EQ(
      ReadAll(home.Path() + QStringLiteral("App.xml")),
      cHeader +
          "<Application>\r\n"
          "  <Kestrup Name=\"Kestrup\" DisplayName=\"\" Version=\"\" SetVer=\"\" Mail=\"support@morvale.example\" "
          "Home=\"https://www.morvale.example/\" OnlineHelp=\"\" BuildVer=\"\" LastCheckDate=\"\" AppCode=\"\" "
          "LogoUrl=\"\" UpdatePeriod=\"\" UpdateServer=\"\"/>\r\n"
          "  <Language Name=\"\" DisplayName=\"\" Encoding=\"\"/>\r\n"
          "</Application>\r\n");
}

TEST(AppInfo, EachObjectReadsOnlyItsElement) {
  TestHome home;
  home.WriteFile(QStringLiteral("App.xml"), cTwoPrograms);
  TyaAppInfo main(QStringLiteral("Kestrup"));
  TyaAppInfo updater(QStringLiteral("Updater"));
  EXPECT_EQ(main.DisplayName(), QStringLiteral("Main"));
  EXPECT_EQ(main.UpdatePeriod(), QStringLiteral("3"));
  // DisplayVer stands on the Updater element alone, so a non-empty result here would mean that the
  // two elements were mixed up. The Version check on updater below does the same the other way
  // round.
  EXPECT_TRUE(main.DisplayVer().isEmpty());
  EXPECT_EQ(updater.DisplayName(), QStringLiteral("Checker"));
  EXPECT_EQ(updater.UpdatePeriod(), QStringLiteral("0"));
  EXPECT_EQ(updater.DisplayVer(), QStringLiteral("9"));
  EXPECT_TRUE(updater.Version().isEmpty());
  // The Language element belongs to no single program, so both objects must report the same three
  // values from it.
  for (TyaAppInfo *info : {&main, &updater}) {
    EXPECT_EQ(info->Language(), QStringLiteral("Deutsch"));
    EXPECT_EQ(info->LanguageEx(), QStringLiteral("German"));
    EXPECT_EQ(info->Encoding(), QStringLiteral("UTF-8"));
  }
}

TEST(AppInfo, SaveChangesOnlyItsOwnAttributes) {
  TestHome home;
  const QString file = home.WriteFile(QStringLiteral("App.xml"), cTwoPrograms);
  TyaAppInfo updater(QStringLiteral("Updater"));
  updater.SetUpdatePeriod(QStringLiteral("4"));
  updater.Save();
  // Attributes already in the element keep their place, so UpdatePeriod changes from 0 to 4 where
  // it stands and DisplayVer stays fourth. The missing ones are appended after them, here
  // including UpdateUrl, which a newly created file leaves out. The Kestrup line, with its Extra
  // attribute, and the Other line stay as they were.
  EXPECT_EQ(
      ReadAll(file),
      cHeader +
          "<Application>\r\n"
          "  <Kestrup Name=\"Kestrup\" DisplayName=\"Main\" Version=\"2.0\" Extra=\"keep\" UpdatePeriod=\"3\"/>\r\n"
          "  <Other a=\"b\"/>\r\n"
          "  <Updater Name=\"Updater\" DisplayName=\"Checker\" UpdatePeriod=\"4\" DisplayVer=\"9\" Version=\"\" "
          "SetVer=\"\" Mail=\"support@morvale.example\" Home=\"https://www.morvale.example/\" OnlineHelp=\"\" "
          "BuildVer=\"\" LastCheckDate=\"\" AppCode=\"\" LogoUrl=\"\" UpdateServer=\"\" UpdateUrl=\"\"/>\r\n"
          "  <Language Name=\"Deutsch\" DisplayName=\"German\" Encoding=\"UTF-8\"/>\r\n"
          "</Application>\r\n");
  // A new object reads the saved file, so this proves that the 4 written for Updater did not land
  // on Kestrup, which still has 3.
  TyaAppInfo main(QStringLiteral("Kestrup"));
  EXPECT_EQ(main.UpdatePeriod(), QStringLiteral("3"));
}

TEST(AppInfo, AbsentElementIsAppendedAndReadBack) {
  TestHome home;
  home.WriteFile(QStringLiteral("App.xml"), cTwoPrograms);
  TyaAppInfo info(QStringLiteral("Newcomer"));
  EXPECT_TRUE(info.DisplayName().isEmpty());
  // Quotes, the ampersand and angle brackets must be escaped in an XML attribute. The value has to
  // survive both the save and the later load unchanged.
  info.SetDisplayName(QStringLiteral("New \"one\" & <more>"));
  info.Save();
  TyaXMLDocument doc;
  doc.LoadFromFile(home.Path() + QStringLiteral("App.xml"));
  // The file had four children, so the new element makes five and sits at index 4, behind
  // Language. This is an ASSERT because the next line uses the item at that index.
  ASSERT_EQ(doc.Root()->Count(), 5);
  EXPECT_EQ(doc.Root()->Items(4)->Name(), QStringLiteral("Newcomer"));
  doc.Clear();
  TyaAppInfo again(QStringLiteral("Newcomer"));
  EXPECT_EQ(again.DisplayName(), QStringLiteral("New \"one\" & <more>"));
}

TEST(AppInfo, NamesMatchWithoutRegardToCase) {
  TestHome home;
  // Element and attribute names are both spelled in another case than the code asks for, and the
  // elements follow each other without line breaks.
  home.WriteFile(QStringLiteral("App.xml"),
                 cHeader + "<Application><KESTRUP name=\"Kestrup\" DISPLAYNAME=\"Shown\" "
                           "home=\"https://morvale.example/x\"/><language NAME=\"x\"/></Application>");
  TyaAppInfo info(QStringLiteral("Kestrup"));
  EXPECT_EQ(info.DisplayName(), QStringLiteral("Shown"));
  EXPECT_EQ(info.HomePage(), QStringLiteral("https://morvale.example/x"));
  EXPECT_EQ(info.Language(), QStringLiteral("x"));
}

TEST(AppInfo, WithoutNameTheProgramFileNamesTheElement) {
  TestHome home;
  // An object made without a name looks for an element called like the running program, so this
  // test needs the test binary to be named test_core. Version 7 comes from that element; 1 would
  // mean that Kestrup was taken by default.
  home.WriteFile(QStringLiteral("App.xml"), cHeader + "<Application><test_core Name=\"test_core\" Version=\"7\"/>"
                                                      "<Kestrup Version=\"1\"/></Application>");
  TyaAppInfo info;
  EXPECT_EQ(info.Version(), QStringLiteral("7"));
}

TEST(AppInfo, ElementWithoutNameAttributeKeepsItsObject) {
  TestHome home;
  // Neither element has a Name attribute. The object must keep the name it was constructed with,
  // or the second Read and the Save would go to another element, such as test_core, whose period
  // must still be 0 at the end.
  const QString file =
      home.WriteFile(QStringLiteral("App.xml"), cHeader + "<Application><Updater UpdatePeriod=\"2\"/>"
                                                          "<test_core UpdatePeriod=\"0\"/></Application>");
  TyaAppInfo updater(QStringLiteral("Updater"));
  EXPECT_EQ(updater.Name(), QStringLiteral("Updater"));
  updater.Read();
  EXPECT_EQ(updater.UpdatePeriod(), QStringLiteral("2"));
  updater.SetUpdatePeriod(QStringLiteral("3"));
  updater.Save();
  TyaXMLDocument doc;
  doc.LoadFromFile(file);
  EXPECT_EQ(doc.Root()->FindItem(QStringLiteral("Updater"))->GetProp(QStringLiteral("UpdatePeriod")),
            QStringLiteral("3"));
  EXPECT_EQ(doc.Root()->FindItem(QStringLiteral("test_core"))->GetProp(QStringLiteral("UpdatePeriod")),
            QStringLiteral("0"));
}

TEST(AppInfo, MalformedFileFailsTheConstructor) {
  TestHome home;
  home.WriteFile(QStringLiteral("App.xml"), cHeader + "<Application><Kestrup></Updater></Application>");
  // The closing tag does not match the open Kestrup element. The exception is expected because
  // keeping damaged files aside is switched off here, which is why the next test has to reset that
  // switch.
  EXPECT_THROW(TyaAppInfo(QStringLiteral("Kestrup")), TyaInvalidXMLException);
}

// In a program that keeps damaged files aside, a malformed file is set aside as App.xml.bad (the
// user keeps it) and named with the reason; the object goes on with its built-in values and the
// next save writes a sound file.
TEST(AppInfo, AMalformedFileIsSetAsideAndNamedWhenTheProgramGoesOn) {
  TyaAppInfo::SetKeepDamagedFileAside(true);
  // A shared_ptr given a deleter calls it even for a null pointer, so this resets the static
  // switch when the test ends, on an early return too.
  const std::shared_ptr<void> restore(nullptr, [](void *) { TyaAppInfo::SetKeepDamagedFileAside(false); });
  TestHome home;
  const QByteArray damaged = cHeader + "<Application><Kestrup Version=\"2.0\"></Updater></Application>";
  const QString fileName = home.WriteFile(QStringLiteral("App.xml"), damaged);
  TyaAppInfo info(QStringLiteral("Kestrup"));
  EXPECT_TRUE(info.ReadProblem().contains(fileName)) << info.ReadProblem().toStdString();
  EXPECT_TRUE(info.ReadProblem().contains(QStringLiteral("Invalid file format")));
  EXPECT_TRUE(info.ReadProblem().contains(fileName + QStringLiteral(".bad")));
  // The damaged file is moved, not copied: its bytes are found unchanged under the new name and
  // App.xml itself is gone.
  EXPECT_EQ(ReadAll(fileName + QStringLiteral(".bad")), damaged);
  EXPECT_FALSE(QFile::exists(fileName));
  // The version 2.0 stood before the error in the file, yet nothing from a file that failed to
  // parse may be kept.
  EXPECT_EQ(info.Version(), QString());
  EXPECT_EQ(info.HomePage(), BuiltInHomePage());

  info.SetUpdatePeriod(QStringLiteral("2"));
  info.Save();
  TyaAppInfo again(QStringLiteral("Kestrup"));
  EXPECT_EQ(again.ReadProblem(), QString());
  EXPECT_EQ(again.UpdatePeriod(), QStringLiteral("2"));
}

TEST(AppInfo, CheckUrlAcceptsOnlyTheMakersSite) {
  // Case and surrounding blanks don't matter, but the scheme must be https and the host must match
  // in full. The refused rows carry the right host merely as the start of a longer host, as the
  // user part before an @, or inside the path.
  const struct {
    const char *Url;
    bool Accepted;
  } cases[] = {
      {"https://www.morvale.example/updates.txt", true},
      {"  HTTPS://WWW.Morvale.Example/x  ", true},
      {"https://morvale.example/morvale-logo.html", true},
      {"https://www.morvale.example.evil.test/updates.txt", false},
      {"https://morvale.example@evil.test/", false},
      {"https://evil.test/https://www.morvale.example/", false},
      {"http://www.morvale.example/", false},
      {"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TyaAppInfo::CheckUrl(QString::fromLatin1(c.Url)), c.Accepted) << c.Url;
}

TEST(AppInfo, SiteVariableReplacesTheProductSite) {
  // A missing final slash is added and blanks are trimmed. A value with another scheme, without a
  // scheme or empty leaves the built-in site in place.
  const struct {
    const char *Site;
    const char *Home; // also the base of the update list
  } cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {" https://mirror.example/kestrup/ ", "https://mirror.example/kestrup/"},
      {"ftp://mirror.example/", "https://www.morvale.example/"},
      {"mirror.example", "https://www.morvale.example/"},
      {"", "https://www.morvale.example/"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Site);
    // The variable is set before the object is made, and the new folder holds no App.xml, so the
    // home page can't come from a file.
    qputenv("KESTRUP_SITE", c.Site);
    TestHome home;
    TyaAppInfo info(QStringLiteral("Kestrup"));
    EXPECT_EQ(info.HomePage(), QLatin1String(c.Home));
    EXPECT_EQ(BuiltInUpdateListUrl(), QLatin1String(c.Home) + QStringLiteral("updates.txt"));
    EXPECT_TRUE(TyaAppInfo::CheckUrl(BuiltInUpdateListUrl()));
  }
  qputenv("KESTRUP_SITE", "http://127.0.0.1:8080/");
  // While the variable names another site, that site takes the place of the built-in one and is
  // not accepted beside it.
  EXPECT_FALSE(TyaAppInfo::CheckUrl(QStringLiteral("https://www.morvale.example/updates.txt")));
  // Port 80801 begins with the same digits as 8080, so comparing the text without the slash that
  // ends the host part would wrongly accept it.
  EXPECT_FALSE(TyaAppInfo::CheckUrl(QStringLiteral("http://127.0.0.1:80801/updates.txt")));
  qunsetenv("KESTRUP_SITE");
}

TEST(AppInfo, LanguagesComeFromTheLanguageFolder) {
  TestHome home;
  home.WriteFile(QStringLiteral("Languages/Default.en"),
                 "[Language]\nName=Default\nDisplayName=English\nEncoding=UTF-8\n");
  home.WriteFile(QStringLiteral("Languages/Deutsch.en"),
                 "\xEF\xBB\xBF[Language]\nName=Deutsch\nDisplayName=Deutsch (\xC3\xBC)\nEncoding=UTF-8\n");
  // This name differs from Deutsch just in case, so the two files count as one language. With the
  // nameless file and the .txt file left out, the list below holds 2 entries, and the display name
  // shown is that of Deutsch.en.
  home.WriteFile(QStringLiteral("Languages/Copy.en"), "[Language]\nName=DEUTSCH\nDisplayName=Copy\n");
  home.WriteFile(QStringLiteral("Languages/Nameless.en"), "[Language]\nDisplayName=None\n");
  home.WriteFile(QStringLiteral("Languages/Other.txt"), "[Language]\nName=Other\n");
  TyaAppInfo info(QStringLiteral("Kestrup"));
  // As long as no language is set, the path points to Default.en directly in the program folder,
  // although Languages also holds a file of that name.
  EXPECT_EQ(info.LanguageDir(), home.Path());
  EXPECT_EQ(info.LanguageFile(), home.Path() + QStringLiteral("Default.en"));

  info.SetLanguage(QStringLiteral("deutsch"));
  EXPECT_EQ(info.LanguageDir(), home.Path() + QStringLiteral("Languages/"));
  // The path is built from the name as it was set, so it says deutsch.en while the file on disk is
  // Deutsch.en.
  EXPECT_EQ(info.LanguageFile(), home.Path() + QStringLiteral("Languages/deutsch.en"));
  EXPECT_EQ(info.LanguageList().Count(), 2);
  EXPECT_EQ(info.LanguageEx(), QString::fromUtf8("Deutsch (\xC3\xBC)"));
  EXPECT_EQ(info.Encoding(), QStringLiteral("UTF-8"));
  EXPECT_EQ(info.LanguageList().Languages(QStringLiteral("DEFAULT"))->DisplayName(), QStringLiteral("English"));
  EXPECT_EQ(info.LanguageList().Languages(QStringLiteral("Other")), nullptr);
}

TEST(AppInfo, ShippedFileLoadsAndIsInTheStoresDialect) {
  TestHome home;
  const QByteArray shipped = ReadAll(QStringLiteral(KESTRUP_BIN_DIR "/App.xml"));
  // ReadAll gives an empty array for a missing file, so this stops the test before it goes on with
  // no data.
  ASSERT_FALSE(shipped.isEmpty());
  home.WriteFile(QStringLiteral("App.xml"), shipped);
  TyaAppInfo main(QStringLiteral("Kestrup"));
  TyaAppInfo updater(QStringLiteral("Updater"));
  for (TyaAppInfo *info : {&main, &updater}) {
    EXPECT_EQ(info->DisplayName(), QStringLiteral("Kestrup"));
    EXPECT_EQ(info->Version(), QStringLiteral(KESTRUP_VERSION));
    EXPECT_EQ(info->BuildVer(), QString::number(KESTRUP_BUILD_NUMBER));
    EXPECT_FALSE(info->SetVer().isEmpty());
    EXPECT_EQ(info->AppCode(), QStringLiteral("Kestrup"));
    EXPECT_EQ(info->UpdatePeriod(), QStringLiteral("1"));
    EXPECT_TRUE(TyaAppInfo::CheckUrl(info->UpdateServer()));
  }
  EXPECT_EQ(main.Name(), QStringLiteral("Kestrup"));
  EXPECT_EQ(updater.Name(), QStringLiteral("Updater"));
  EXPECT_EQ(main.Language(), QStringLiteral("Default"));

  // Loading and writing the shipped file again must give the same bytes. A hand edit with other
  // line ends, indentation or quoting fails here, even if the values are right.
  TyaXMLDocument doc;
  doc.SetAutoIndent(true);
  doc.LoadFromFile(home.Path() + QStringLiteral("App.xml"));
  QBuffer rewritten;
  rewritten.open(QIODevice::WriteOnly);
  doc.SaveToStream(&rewritten);
  EXPECT_EQ(rewritten.data(), shipped);
}
