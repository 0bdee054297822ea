#include "Lib/platform/yStringList.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString S(const char *AText) { return QString::fromUtf8(AText); }

QStringList Entries(const TyaStringList &AList) {
  QStringList result;
  for (int i = 0; i < AList.Count(); ++i)
    result << AList.Strings(i);
  return result;
}

TyaStringList SortedList(bool ACaseSensitive, TyaDuplicates ADuplicates) {
  TyaStringList list;
  list.SetCaseSensitive(ACaseSensitive);
  list.SetDuplicates(ADuplicates);
  list.SetSorted(true);
  return list;
}
} // namespace

TEST(StringList, UnsortedKeepsOrderAndAcceptsEverything) {
  TyaStringList list;
  EXPECT_EQ(list.Add(S("b")), 0);
  EXPECT_EQ(list.Add(S("A")), 1);
  EXPECT_EQ(list.Add(S("b")), 2);
  list.Insert(0, S("c"));
  EXPECT_EQ(Entries(list), (QStringList{S("c"), S("b"), S("A"), S("b")}));
  EXPECT_EQ(list.IndexOf(S("B")), 1);
  EXPECT_EQ(list.IndexOf(S("a")), 2);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf(S("B")), -1);
  list.Delete(1);
  EXPECT_EQ(Entries(list), (QStringList{S("c"), S("A"), S("b")}));
}

TEST(StringList, SortedIgnoringCaseDropsEqualEntries) {
  TyaStringList list = SortedList(false, dupIgnore);
  for (const char *entry : {"http://h/B.jpg", "http://h/a.jpg", "HTTP://H/b.JPG", "http://h/c.jpg", "http://h/A.jpg"})
    list.Add(S(entry));
  EXPECT_EQ(Entries(list), (QStringList{S("http://h/a.jpg"), S("http://h/B.jpg"), S("http://h/c.jpg")}));
  // A duplicate reports the position of the entry already present.
  EXPECT_EQ(list.Add(S("HTTP://H/C.JPG")), 2);
  int index = -1;
  EXPECT_TRUE(list.Find(S("http://H/b.jpg"), index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find(S("http://h/bb.jpg"), index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(list.IndexOf(S("HTTP://H/A.JPG")), 0);
}

TEST(StringList, SortedCaseSensitiveKeepsBothSpellings) {
  TyaStringList list = SortedList(true, dupIgnore);
  list.Add(S("x"));
  list.Add(S("X"));
  list.Add(S("x"));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(S("X")), list.IndexOf(S("x")) == 0 ? 1 : 0);
}

TEST(StringList, DuplicatesAcceptedOrRefused) {
  TyaStringList accepting = SortedList(false, dupAccept);
  for (const char *entry : {"b", "a", "B", "c", "b"})
    accepting.Add(S(entry));
  ASSERT_EQ(accepting.Count(), 5);
  int index = -1;
  EXPECT_TRUE(accepting.Find(S("B"), index));
  EXPECT_EQ(index, 1); // the first of the three equal entries
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(accepting.Strings(i).toLower(), S("b"));

  TyaStringList refusing = SortedList(false, dupError);
  refusing.Add(S("a"));
  EXPECT_THROW(refusing.Add(S("A")), EStringListError);
  EXPECT_EQ(refusing.Count(), 1);
}

TEST(StringList, TurningSortedOnSortsAndPositionalChangesAreRefused) {
  TyaStringList list;
  for (const char *entry : {"pear", "Apple", "fig"})
    list.Add(S(entry));
  list.SetSorted(true);
  EXPECT_EQ(Entries(list), (QStringList{S("Apple"), S("fig"), S("pear")}));
  EXPECT_THROW(list.Insert(0, S("z")), EStringListError);
  EXPECT_THROW(list.SetStrings(0, S("z")), EStringListError);
  EXPECT_THROW(list.Strings(3), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
}

TEST(StringList, ObjectsTravelWithTheirEntries) {
  TyaStringList list = SortedList(false, dupIgnore);
  int one = 1, two = 2;
  list.AddObject(S("b=1"), &two);
  list.AddObject(S("a=1"), &one);
  EXPECT_EQ(list.Objects(0), &one);
  EXPECT_EQ(list.Objects(1), &two);
  list.SetValues(S("b"), S("0")); // re-sorted entry keeps its object
  EXPECT_EQ(list.Strings(0), S("a=1"));
  EXPECT_EQ(list.Objects(1), &two);
  EXPECT_EQ(list.Strings(1), S("b=0"));
}

TEST(StringList, NamesAndValues) {
  TyaStringList list;
  list.Add(S(".jpg=image/jpeg"));
  list.Add(S("noseparator"));
  list.Add(S("=novalue-name"));
  list.Add(S(".tar.gz=a=b"));
  EXPECT_EQ(list.Names(0), S(".jpg"));
  EXPECT_EQ(list.ValueFromIndex(0), S("image/jpeg"));
  EXPECT_EQ(list.Names(1), QString());
  EXPECT_EQ(list.ValueFromIndex(1), QString());
  EXPECT_EQ(list.Names(2), QString());
  EXPECT_EQ(list.ValueFromIndex(3), S("a=b"));
  EXPECT_EQ(list.IndexOfName(S(".JPG")), 0);
  EXPECT_EQ(list.IndexOfName(S("noseparator")), -1);
  EXPECT_EQ(list.Values(S(".Tar.Gz")), S("a=b"));

  list.SetValues(S(".JPG"), S("image/x"));
  EXPECT_EQ(list.Strings(0), S(".JPG=image/x"));
  list.SetValues(S("new"), S("1"));
  EXPECT_EQ(list.Strings(4), S("new=1"));
  list.SetValues(S("new"), QString());
  EXPECT_EQ(list.IndexOfName(S("new")), -1);
}

TEST(StringList, LinkAndTitleAroundCharacter16) {
  TyaStringList list = SortedList(false, dupIgnore);
  list.SetNameValueSeparator(QChar(16));
  list.SetText(S("http://h/b.jpg") + QChar(16) + S("Bee\nhttp://h/a.jpg") + QChar(16) + S("a=b\n"));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Names(0), S("http://h/a.jpg"));
  EXPECT_EQ(list.ValueFromIndex(0), S("a=b"));
  EXPECT_EQ(list.Values(S("HTTP://H/B.JPG")), S("Bee"));
}

TEST(StringList, DistinctEntriesStayWhenTheCollationIgnoresCharacters) {
  // Collations of real locales ignore control characters such as the link separator.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TyaStringList list = SortedList(false, dupIgnore);
  list.Add(S("ab") + QChar(16) + S("c"));
  list.Add(S("abc") + QChar(16));
  QLocale::setDefault(previous);
  EXPECT_EQ(list.Count(), 2);
}

TEST(StringList, TextSplitsEveryLineBreakAndJoinsWithTrailingBreak) {
  struct Case {
    const char *text;
    QStringList entries;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {S("a")}},
      {"a\n", {S("a")}},
      {"a\r\nb\rc\nd", {S("a"), S("b"), S("c"), S("d")}},
      {"a\n\nb\r\n", {S("a"), QString(), S("b")}},
      {"\n", {QString()}},
      {"a\n\r", {S("a"), QString()}},
  };
  for (const Case &c : cases) {
    TyaStringList list;
    list.SetText(S(c.text));
    EXPECT_EQ(Entries(list), c.entries) << c.text;
  }
  TyaStringList list;
  EXPECT_EQ(list.Text(), QString());
  list.SetText(S("x\r\ny"));
  EXPECT_EQ(list.Text(), S("x\ny\n"));
  list.SetLineBreak(S("\r\n"));
  EXPECT_EQ(list.Text(), S("x\r\ny\r\n"));
}

TEST(StringList, SavesAndLoadsUtf8Text) {
  QTemporaryDir dir;
  const QString name = dir.filePath(S("list.txt"));
  TyaStringList list;
  list.SetText(S("http://h/ä.jpg\n第二\n"));
  ASSERT_TRUE(list.SaveToFile(name));

  TyaStringList loaded = SortedList(false, dupIgnore);
  loaded.Add(S("old"));
  ASSERT_TRUE(loaded.LoadFromFile(name));
  EXPECT_EQ(Entries(loaded), (QStringList{S("http://h/ä.jpg"), S("第二")}));

  QFile bom(dir.filePath(S("bom.txt")));
  ASSERT_TRUE(bom.open(QIODevice::WriteOnly));
  bom.write("\xEF\xBB\xBFone\r\ntwo\r\n");
  bom.close();
  ASSERT_TRUE(loaded.LoadFromFile(bom.fileName()));
  EXPECT_EQ(Entries(loaded), (QStringList{S("one"), S("two")}));

  EXPECT_FALSE(loaded.LoadFromFile(dir.filePath(S("missing.txt"))));
  EXPECT_EQ(loaded.Count(), 2);
  EXPECT_FALSE(list.SaveToFile(dir.filePath(S("no/such/folder/list.txt"))));
}
