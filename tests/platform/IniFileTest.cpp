/*
 * Checks how TyaIniFile reads, changes and saves a settings file, with a new temporary folder for
 * each test. Write puts raw bytes on disk, a TyaIniFile object works on them, and Content returns
 * the saved bytes, so both the parsing and the exact layout can be compared. Changes stay in the
 * object until UpdateFile or its destructor writes them, so the tests do one or the other before
 * they open the file again.
 */
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yStringList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {
QString S(const char *AText) { return QString::fromUtf8(AText); }

class IniFile : public ::testing::Test {
protected:
  // The local QFile closes on return, so the bytes are on disk before a TyaIniFile opens the file.
  QString Write(const QByteArray &AContent) {
    QFile file(FName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AContent);
    return FName;
  }
  QByteArray Content() const {
    QFile file(FName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  QStringList Items(const TyaStringList &AList) const {
    QStringList result;
    for (int i = 0; i < AList.Count(); ++i)
      result << AList.Strings(i);
    return result;
  }

  QTemporaryDir FDir;
  // Initialised from FDir, so it has to be declared after it. The file itself does not exist until
  // something writes it.
  QString FName = FDir.filePath(S("Settings.ini"));
};
} // namespace

TEST_F(IniFile, SectionsAndKeysIgnoreCaseAndBlanks) {
  // Mixes a byte order mark, a comment before the first section, both kinds of line end, and
  // blanks around key and value; none of these may show up in names or values.
  Write("\xEF\xBB\xBF; settings\n[Default]\r\n  SavePath = /home/u/Downloads  "
        "\r\nempty=\n[MANUAL]\nFileType=.jpg;.png\n");
  TyaIniFile ini(FName);
  EXPECT_EQ(ini.ReadString(S("default"), S("SAVEPATH"), S("x")), S("/home/u/Downloads"));
  EXPECT_EQ(ini.ReadString(S("Manual"), S("filetype"), S("x")), S(".jpg;.png"));
  // A key that is present but empty gives the empty string; the default is only for a missing key
  // or section.
  EXPECT_EQ(ini.ReadString(S("Default"), S("empty"), S("x")), QString());
  EXPECT_EQ(ini.ReadString(S("Default"), S("missing"), S("x")), S("x"));
  EXPECT_EQ(ini.ReadString(S("Nowhere"), S("SavePath"), S("x")), S("x"));
  EXPECT_TRUE(ini.SectionExists(S("manual")));
  EXPECT_FALSE(ini.SectionExists(S("ShortCuts")));
  EXPECT_TRUE(ini.ValueExists(S("DEFAULT"), S("savepath")));
  EXPECT_FALSE(ini.ValueExists(S("Default"), S("; settings")));

  TyaStringList list;
  ini.ReadSections(list);
  EXPECT_EQ(Items(list), (QStringList{S("Default"), S("MANUAL")}));
  ini.ReadSection(S("default"), list);
  EXPECT_EQ(Items(list), (QStringList{S("SavePath"), S("empty")}));
  ini.ReadSectionValues(S("default"), list);
  EXPECT_EQ(Items(list), (QStringList{S("SavePath=/home/u/Downloads"), S("empty=")}));
  // The list still holds two entries from the call before, so a count of 0 shows that it is
  // emptied even when the section is missing.
  ini.ReadSection(S("missing"), list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(ini.Modified());
}

TEST_F(IniFile, IntegersAndBooleansFallBackToTheDefault) {
  Write("[D]\nzero=0\none=1\ntwo=2\nneg=-7\nplus=+3\nword=yes\nhex=0x10\nfloat=1.5\nhuge=99999999999\nempty=\n");
  TyaIniFile ini(FName);
  struct Case {
    const char *key;
    int integer;   // with default 42
    bool boolean;  // with default true
    bool boolean2; // with default false
  };
  // Whole decimal numbers within the range of int are accepted, with a sign if need be, and any of
  // them but 0 is true. Other text, such as "0x10", "1.5" or the too large 99999999999, gives the
  // default, as does an empty or missing value.
  const Case cases[] = {
      {"zero", 0, false, false}, {"one", 1, true, true},     {"two", 2, true, true},       {"neg", -7, true, true},
      {"plus", 3, true, true},   {"word", 42, true, false},  {"hex", 42, true, false},     {"float", 42, true, false},
      {"huge", 42, true, false}, {"empty", 42, true, false}, {"missing", 42, true, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ini.ReadInteger(S("d"), S(c.key), 42), c.integer) << c.key;
    EXPECT_EQ(ini.ReadBool(S("d"), S(c.key), true), c.boolean) << c.key;
    // Reading with both defaults tells a parsed value from a fallback: "two" gives true both
    // times, while "word" follows the default.
    EXPECT_EQ(ini.ReadBool(S("d"), S(c.key), false), c.boolean2) << c.key;
  }
  ini.WriteBool(S("D"), S("b1"), true);
  ini.WriteBool(S("D"), S("b0"), false);
  ini.WriteInteger(S("D"), S("n"), -12);
  EXPECT_EQ(ini.ReadString(S("D"), S("b1"), QString()), S("1"));
  EXPECT_EQ(ini.ReadString(S("D"), S("b0"), QString()), S("0"));
  EXPECT_EQ(ini.ReadString(S("D"), S("n"), QString()), S("-12"));
}

TEST_F(IniFile, WritingKeepsOrderCommentsAndUnknownLines) {
  Write("top line\n[B]\n; comment = kept\nk1=v1\nstray line\nk2=v2\n[A]\nx=1\n[b]\nk3=v3\n");
  {
    TyaIniFile ini(FName);
    // Found without regard to case and changed in place; the file keeps its own spelling, "k1".
    ini.WriteString(S("b"), S("K1"), S("new"));
    ini.WriteString(S("C"), S("y"), S("2"));
    ini.WriteString(S("A"), S("z"), S("3"));
    ini.DeleteKey(S("B"), S("k2"));
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(ini.Modified());
  }
  // The second section, [b], is merged into the first [B], so k3 moves up behind the stray line.
  // New keys go to the end of their section and new sections to the end of the file, and a blank
  // line is put before each section.
  EXPECT_EQ(Content().toStdString(), std::string("top line\n\n[B]\n; comment = kept\nk1=new\nstray line\nk3=v3\n\n"
                                                 "[A]\nx=1\nz=3\n\n[C]\ny=2\n"));
  TyaIniFile ini(FName);
  ini.EraseSection(S("a"));
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_FALSE(TyaIniFile(FName).SectionExists(S("A")));
}

TEST_F(IniFile, ValuesComeBackUnchangedAndStayOnOneLine) {
  // Blanks around a plain value are dropped on reading, so the padded one must be written in a
  // form that protects them, and a value with quotes of its own must not lose those.
  const QString values[] = {S("  padded  "), S("\"quoted\""), S("a=b;c"), S("Grüße 你好"), QString()};
  {
    TyaIniFile ini(FName);
    for (int i = 0; i < 5; ++i)
      ini.WriteString(S("S"), QString::number(i), values[i]);
    // Written as it is, this value would add a [Default] section with its own SavePath. Each line
    // break, "\r\n" included, becomes one blank instead.
    ini.WriteString(S("S"), S("title"), S("first\r\n[Default]\nSavePath=/etc"));
  } // written by the destructor
  TyaIniFile ini(FName);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ini.ReadString(S("S"), QString::number(i), S("x")), values[i]) << i;
  EXPECT_EQ(ini.ReadString(S("S"), S("title"), QString()), S("first [Default] SavePath=/etc"));
  EXPECT_FALSE(ini.SectionExists(S("Default")));
}

TEST_F(IniFile, FailedWriteKeepsThePreviousFile) {
  const QByteArray original = "[D]\nkeep=me\n";
  Write(original);
  TyaIniFile ini(FName);
  ini.WriteString(S("D"), S("big"), QString(64 * 1024, QLatin1Char('x')));

  // A file-size limit makes the write fail part-way, even for root (a read-only folder would not).
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write returns an error instead, and that is the case wanted here.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is only stored, so that the limit and the handler are restored before any check can
  // fail and leave the test.
  const bool written = ini.UpdateFile();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  // Still modified, so the change is not lost and the next UpdateFile can try again.
  EXPECT_TRUE(ini.Modified());
  EXPECT_EQ(Content(), original);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{S("Settings.ini")}); // no temporary left

  EXPECT_TRUE(ini.UpdateFile()); // the pending change is written once writing works again
  EXPECT_EQ(TyaIniFile(FName).ReadString(S("d"), S("big"), QString()).size(), 64 * 1024);

  // The folders on the way to the file are missing, and UpdateFile reports a failure.
  TyaIniFile elsewhere(FDir.filePath(S("no/such/folder/x.ini")));
  elsewhere.WriteBool(S("D"), S("b"), true);
  EXPECT_FALSE(elsewhere.UpdateFile());
}
