#include "Lib/core/yXML.h"
#include "tests/support/TestDisk.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/file.h>

namespace {
const QByteArray cHeader = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>");

// name[attribute text]{value}(children) — the whole tree in one line for table comparisons.
QString Dump(const TyaXMLItem *AItem) {
  QString s = AItem->Name();
  if (!AItem->Text().isEmpty())
    s += QLatin1Char('[') + AItem->Text() + QLatin1Char(']');
  if (!AItem->Value().isEmpty())
    s += QLatin1Char('{') + AItem->Value() + QLatin1Char('}');
  if (AItem->Count() > 0) {
    QStringList children;
    for (int i = 0; i < AItem->Count(); ++i)
      children << Dump(AItem->Items(i));
    s += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  return s;
}

void LoadBytes(TyaXMLDocument &ADoc, const QByteArray &AData) {
  QBuffer buffer;
  buffer.setData(AData);
  buffer.open(QIODevice::ReadOnly);
  ADoc.LoadFromStream(&buffer, false);
}

QByteArray SaveBytes(TyaXMLDocument &ADoc) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  ADoc.SaveToStream(&buffer);
  return buffer.data();
}

QByteArray ReadAll(const QString &AFileName) {
  QFile f(AFileName);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// True when another open of the file could take the exclusive lock now.
bool CanLockExclusive(const QString &AFileName) {
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const bool locked = ::flock(f.handle(), LOCK_EX | LOCK_NB) == 0;
  return locked;
}
} // namespace

TEST(XmlAttributes, SetGetDeleteKeepTheAttributeText) {
  TyaXMLItem item;
  item.SetProp(QStringLiteral("Name"), QStringLiteral("a"));
  EXPECT_EQ(item.Text(), QStringLiteral("Name=\"a\""));
  item.SetProp(QStringLiteral("DisplayName"), QStringLiteral("b"));
  EXPECT_EQ(item.Text(), QStringLiteral("Name=\"a\" DisplayName=\"b\""));
  item.SetProp(QStringLiteral("NAME"), QStringLiteral("c"));
  EXPECT_EQ(item.Text(), QStringLiteral("NAME=\"c\" DisplayName=\"b\""));
  EXPECT_EQ(item.GetProp(QStringLiteral("name")), QStringLiteral("c"));
  EXPECT_EQ(item.GetProp(QStringLiteral("displayname")), QStringLiteral("b"));
  EXPECT_EQ(item.GetProp(QStringLiteral("Missing")), QString());

  item.DeleteProp(QStringLiteral("DisplayName"));
  EXPECT_EQ(item.Text(), QStringLiteral("NAME=\"c\" "));
  EXPECT_FALSE(item.PropExists(QStringLiteral("DisplayName")));
  item.SetProp(QStringLiteral("Next"), QStringLiteral("d"));
  EXPECT_EQ(item.Text(), QStringLiteral("NAME=\"c\" Next=\"d\""));
  item.DeleteProp(QStringLiteral("Name"));
  EXPECT_EQ(item.Text(), QStringLiteral("Next=\"d\""));
}

TEST(XmlAttributes, NameNeverMatchesTheTailOfALongerName) {
  TyaXMLItem both;
  both.SetText(QStringLiteral("DisplayName=\"shown\" Name=\"own\""));
  EXPECT_EQ(both.GetProp(QStringLiteral("Name")), QStringLiteral("own"));
  TyaXMLItem displayOnly;
  displayOnly.SetText(QStringLiteral("DisplayName=\"shown\""));
  EXPECT_EQ(displayOnly.GetProp(QStringLiteral("Name")), QString());
  EXPECT_FALSE(displayOnly.PropExists(QStringLiteral("Name")));
}

TEST(XmlAttributes, EscapingTable) {
  const struct {
    const char *Plain, *Encoded;
  } cases[] = {
      {"a\r\nb", "a&#13;&#10;b"},
      {"say \"hi\" & <go> now", "say &#34;hi&#34; &#38; &#60;go&#62; now"},
      {"&quot;", "&#34;"},
      {"&amp;", "&#38;amp;"},
      {"ü €", "ü €"},
  };
  for (const auto &c : cases) {
    const QString plain = QString::fromUtf8(c.Plain);
    EXPECT_EQ(EncodeXMLText(plain), QString::fromUtf8(c.Encoded)) << c.Plain;
  }
  const struct {
    const char *Encoded, *Decoded;
  } decodes[] = {
      {"&#34;&#x41;&#X42;&#$43;", "\"ABC"}, {"&quot;&amp;&lt;&gt;", "\"&<>"},  {"a & b &unknown;", "a & b &unknown;"},
      {"tail &#38", "tail &#38"},           {"&#128512;", "\xF0\x9F\x98\x80"},
  };
  for (const auto &d : decodes)
    EXPECT_EQ(DecodeXMLText(QString::fromUtf8(d.Encoded)), QString::fromUtf8(d.Decoded)) << d.Encoded;
  // "&quot;" is taken for an escaped quote: it reads back as one quote character.
  TyaXMLItem item;
  item.SetProp(QStringLiteral("v"), QStringLiteral("&quot;"));
  EXPECT_EQ(item.GetProp(QStringLiteral("v")), QStringLiteral("\""));
}

TEST(XmlAttributes, ReferenceThatIsNotANumberIsAConversionError) {
  for (const char *bad : {"&#zz;", "&#;", "&#-5;", "&#x;", "&#99999999;", "&# 1;"})
    EXPECT_THROW(DecodeXMLText(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

TEST(XmlItems, TreeOperations) {
  TyaXMLItem root;
  TyaXMLItem *a = root.Add();
  a->SetName(QStringLiteral("Alpha"));
  TyaXMLItem *b = root.FindItem(QStringLiteral("Beta"));
  EXPECT_EQ(root.Count(), 2);
  EXPECT_EQ(root.FindItem(QStringLiteral("BETA")), b);
  EXPECT_EQ(root.Find(QStringLiteral("alpha")), 0);
  EXPECT_EQ(root.Find(QStringLiteral("Gamma")), -1);

  TyaXMLItem other;
  auto *c = new TyaXMLItem;
  other.AddItem(c);
  root.InsertItem(0, c); // moves from "other"
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(root.IndexOf(c), 0);
  EXPECT_EQ(c->Root(), &root);

  delete a; // leaves its parent
  EXPECT_EQ(root.Count(), 2);
  EXPECT_EQ(root.IndexOf(b), 1);

  b->SetOffset((qint64(0x7F) << 32) + 0x89ABCDEF);
  EXPECT_EQ(b->Offset(), (qint64(0x7F) << 32) + 0x89ABCDEF);
}

TEST(XmlReading, TableOfDocuments) {
  const struct {
    const char *Body; // behind the header
    const char *Tree; // Dump of the root
  } cases[] = {
      {"<A><B/></A>", "A(B)"},
      {"<A>1 2</A>", "A{12}"},
      {"<A>\r\n  1\r\n</A>", "A{1}"},
      {"<A x=\"1\">text</A>", "A[x=\"1\"]"},
      {"<A x=\"1\"/>", "A[x=\"1\"]"},
      {"<A ><B x=\"1\" y=\"2\"/></a>", "A(B[x=\"1\" y=\"2\"])"},
      {"<!-- a -> b --><A/>", "A"},
      {"<!-- x ---><B/> --><A/>", "A"},
      {"<A><!----><B/></A>", "A(B)"},
      {"<A><B/>", "A(B)"},       // data ended before the end tag
      {"<A/><B/>trailing", "A"}, // behind the root nothing counts
      {"<A>a&#60;b&#38;c</A>", "A{a<b&c}"},
      {"", ""},
  };
  for (const auto &c : cases) {
    TyaXMLDocument doc;
    LoadBytes(doc, cHeader + QByteArray(c.Body));
    EXPECT_EQ(Dump(doc.Root()), QString::fromUtf8(c.Tree)) << c.Body;
  }
}

TEST(XmlReading, MalformedInputGivesInvalidFileFormat) {
  const QByteArray cases[] = {
      "<A></B>", "<A><B</A>", "<A><B", "<A x=\"1", "<A>&#zz;</A>", QByteArray("<A>").repeated(5000),
  };
  for (const QByteArray &body : cases) {
    TyaXMLDocument doc;
    try {
      LoadBytes(doc, cHeader + body);
      ADD_FAILURE() << body.left(40).constData();
    } catch (const TyaInvalidXMLException &e) {
      EXPECT_STREQ(e.what(), "Invalid file format");
    }
  }
  for (const QByteArray &noHeader : {QByteArray("<A/>"), QByteArray(""), QByteArray("plain text")}) {
    TyaXMLDocument doc;
    EXPECT_THROW(LoadBytes(doc, noHeader), TyaInvalidXMLException) << noHeader.constData();
  }
}

TEST(XmlReading, OldHeaderSwitchesToTheOldFormat) {
  TyaXMLDocument doc;
  LoadBytes(doc, "<?xml version=\"1.0\" encoding=\"utf-8\"?><A n=\"x\"/>");
  EXPECT_TRUE(doc.OldVersion());
  EXPECT_EQ(doc.Root()->GetProp(QStringLiteral("n")), QStringLiteral("x"));
  LoadBytes(doc, cHeader + "<A/>");
  EXPECT_FALSE(doc.OldVersion());
}

TEST(XmlWriting, OneLineOrIndented) {
  TyaXMLDocument doc;
  TyaXMLItem *root = doc.Root();
  root->SetName(QStringLiteral("Application"));
  TyaXMLItem *app = root->FindItem(QStringLiteral("Kestrup"));
  app->SetProp(QStringLiteral("Name"), QStringLiteral("Kestrup"));
  app->SetProp(QStringLiteral("Note"), QStringLiteral("a\"b"));
  TyaXMLItem *group = root->FindItem(QStringLiteral("Group"));
  group->FindItem(QStringLiteral("Inner"))->SetValue(QStringLiteral("12"));
  TyaXMLItem *both = root->FindItem(QStringLiteral("Both"));
  both->SetProp(QStringLiteral("x"), QStringLiteral("1"));
  both->SetValue(QStringLiteral("lost"));

  EXPECT_EQ(SaveBytes(doc), cHeader +
                                "<Application><Kestrup Name=\"Kestrup\" Note=\"a&#34;b\"/><Group><Inner>12</Inner>"
                                "</Group><Both x=\"1\">lost</Both></Application>");
  doc.SetAutoIndent(true);
  const QByteArray indented = SaveBytes(doc);
  EXPECT_EQ(indented, cHeader +
                          "\r\n<Application>\r\n  <Kestrup Name=\"Kestrup\" Note=\"a&#34;b\"/>\r\n  <Group>\r\n"
                          "    <Inner>12</Inner>\r\n  </Group>\r\n  <Both x=\"1\">lost</Both>\r\n</Application>\r\n");

  // A value beside attributes is written but not read back.
  TyaXMLDocument back;
  LoadBytes(back, indented);
  EXPECT_EQ(Dump(back.Root()),
            QStringLiteral("Application(Kestrup[Name=\"Kestrup\" Note=\"a&#34;b\"],Group(Inner{12}),Both[x=\"1\"])"));
}

TEST(XmlFiles, ValuesRoundTripOnDisk) {
  TestHome home;
  const QString file = home.Path() + QStringLiteral("App.xml");
  const QString tricky = QStringLiteral("line1\r\nline2 \"quoted\" & <tag> ü &quot;");
  const QString readBack = QStringLiteral("line1\r\nline2 \"quoted\" & <tag> ü \"");
  for (bool indent : {false, true}) {
    TyaXMLDocument doc;
    doc.SetAutoIndent(indent);
    doc.Root()->SetName(QStringLiteral("Application"));
    doc.Root()->FindItem(QStringLiteral("Kestrup"))->SetProp(QStringLiteral("Note"), tricky);
    doc.Root()->FindItem(QStringLiteral("Text"))->SetValue(QStringLiteral("a<b&c"));
    doc.SaveToFile(file);
    EXPECT_EQ(doc.Root()->Items(0)->GetProp(QStringLiteral("note")), readBack); // reloaded by the save
    doc.Clear();

    TyaXMLDocument other;
    other.LoadFromFile(file);
    EXPECT_EQ(other.Root()->FindItem(QStringLiteral("kestrup"))->GetProp(QStringLiteral("Note")), readBack);
    EXPECT_EQ(other.Root()->FindItem(QStringLiteral("Text"))->Value(), QStringLiteral("a<b&c"));
    EXPECT_EQ(ReadAll(file).count("\r\n"), indent ? 5 : 0);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tmp")));
  }
}

TEST(XmlFiles, MissingFileIsAnOpenError) {
  TestHome home;
  TyaXMLDocument doc;
  EXPECT_THROW(doc.LoadFromFile(home.Path() + QStringLiteral("none.xml")), TyaXMLFileException);
}

// A full disk or a read-only folder: the old file keeps its bytes, the error names the file and
// the reason, nothing is left beside it, and the document goes on holding its file.
TEST(XmlFiles, FailedSaveKeepsTheOldFile) {
  TestDisk disk;
  QString why;
  if (!disk.Mount(&why))
    GTEST_SKIP() << why.toStdString();
  const QByteArray old = cHeader + "<Application><Old/></Application>";
  const QString file = WriteTestFile(disk.Path(), QStringLiteral("App.xml"), old);
  TyaXMLDocument doc;
  doc.LoadFromFile(file);
  // AReason: what the message says besides the file's name.
  const auto expectFailure = [&](const char *AReason) {
    const QByteArray before = ReadAll(file);
    doc.Root()->Add()->SetName(QStringLiteral("Added"));
    try {
      doc.SaveToFile(file);
      ADD_FAILURE() << AReason << ": saved";
    } catch (const TyaXMLFileException &AError) {
      const QString text = QString::fromUtf8(AError.what());
      EXPECT_TRUE(text.contains(file) && text.contains(QLatin1String(AReason))) << AError.what();
    }
    EXPECT_EQ(ReadAll(file), before) << AReason;
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files), QStringList({QStringLiteral("App.xml")})) << AReason;
  };

  ASSERT_TRUE(disk.Fill());
  expectFailure("No space left on device");
  disk.Unfill();
  EXPECT_FALSE(CanLockExclusive(file));
  doc.SaveToFile(file);
  EXPECT_EQ(ReadAll(file), cHeader + "<Application><Old/><Added/></Application>");

  ASSERT_TRUE(disk.SetReadOnly());
  expectFailure("not writable");
  EXPECT_FALSE(CanLockExclusive(file));
}

TEST(XmlFiles, LoadedFileIsLockedUntilReleased) {
  TestHome home;
  const QString file = home.WriteFile(QStringLiteral("App.xml"), cHeader + "<Application/>");
  {
    TyaXMLDocument doc;
    doc.LoadFromFile(file);
    EXPECT_FALSE(CanLockExclusive(file));
    doc.Clear();
    EXPECT_TRUE(CanLockExclusive(file));
    doc.LoadFromFile(file);
    doc.SaveToFile(file); // converts its own lock, and holds the new file afterwards
    EXPECT_FALSE(CanLockExclusive(file));
  }
  EXPECT_TRUE(CanLockExclusive(file));
}

TEST(XmlFiles, ReplacedFileKeepsItsAccessRights) {
  TestHome home;
  const QString file = home.WriteFile(QStringLiteral("App.xml"), cHeader + "<Old/>");
  const auto rights = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
  ASSERT_TRUE(QFile::setPermissions(file, rights));
  TyaXMLDocument doc;
  doc.LoadFromFile(file);
  doc.SaveToFile(file);
  EXPECT_EQ(QFile::permissions(file), rights);
}

TEST(XmlFiles, SaveWaitsUntilReadersLetGo) {
  TestHome home;
  const QString file = home.WriteFile(QStringLiteral("App.xml"), cHeader + "<Old/>");
  std::atomic<bool> loaded{false}, released{false};
  std::thread reader([&] {
    TyaXMLDocument doc;
    doc.LoadFromFile(file);
    loaded = true;
    QThread::msleep(200);
    released = true;
    doc.Clear();
  });
  while (!loaded)
    QThread::msleep(1);
  TyaXMLDocument writer;
  writer.Root()->SetName(QStringLiteral("New"));
  writer.SaveToFile(file);
  EXPECT_TRUE(released);
  reader.join();
  EXPECT_EQ(ReadAll(file), cHeader + "<New/>");
}

TEST(XmlPartialLoading, MarkedItemsStayOnDiskUntilAsked) {
  TestHome home;
  const QString file = home.WriteFile(
      QStringLiteral("Big.xml"),
      cHeader +
          "<Root><Big id=\"1\" ld=\"0\"><C1/><C2>v</C2></Big><Small a=\"b\"/><Big id=\"2\" ld=\"0\"><D/></Big></Root>");
  TyaXMLDocument doc;
  doc.SetTempDir(home.Path());
  doc.LoadFromFile(file);
  TyaXMLItem *big1 = doc.Root()->Items(0);
  TyaXMLItem *big2 = doc.Root()->Items(2);
  EXPECT_FALSE(big1->Loaded());
  EXPECT_TRUE(big1->Unloadable());
  EXPECT_EQ(big1->Count(), 0);
  EXPECT_EQ(big1->Text(), QStringLiteral("id=\"1\""));

  // Writing brings unloaded items back for the time of writing.
  const QByteArray expected = cHeader + "<Root><Big id=\"1\" ld=\"0\"><C1/><C2>v</C2></Big><Small a=\"b\"/>"
                                        "<Big id=\"2\" ld=\"0\"><D/></Big></Root>";
  EXPECT_EQ(SaveBytes(doc), expected);
  EXPECT_FALSE(big1->Loaded());

  doc.LoadItem(big1);
  EXPECT_TRUE(big1->Loaded());
  EXPECT_EQ(Dump(big1), QStringLiteral("Big[id=\"1\"](C1,C2{v})"));

  // The first unload moves to a temporary file: what was still unloaded comes back first.
  doc.UnloadItem(big1);
  EXPECT_FALSE(big1->Loaded());
  EXPECT_TRUE(big2->Loaded());
  EXPECT_EQ(Dump(big2), QStringLiteral("Big[id=\"2\"](D)"));
  EXPECT_EQ(QDir(home.Path()).entryList({QStringLiteral("fr*")}, QDir::Files).size(), 1);
  EXPECT_TRUE(CanLockExclusive(file)); // the loaded file is let go

  big1->SetProp(QStringLiteral("id"), QStringLiteral("one")); // kept across the reload
  doc.UnloadItem(big2);
  EXPECT_EQ(SaveBytes(doc), QByteArray(expected).replace("id=\"1\"", "id=\"one\""));
  doc.LoadItem(big1);
  doc.LoadItem(big2);
  EXPECT_EQ(Dump(doc.Root()), QStringLiteral("Root(Big[id=\"one\"](C1,C2{v}),Small[a=\"b\"],Big[id=\"2\"](D))"));

  doc.Clear();
  EXPECT_TRUE(QDir(home.Path()).entryList({QStringLiteral("fr*")}, QDir::Files).isEmpty());
}
