#include "Lib/Download/yUrl.h"

#include <gtest/gtest.h>

namespace {

// The result entries of ADoc, with the link/title separator (character 16) shown as "|".
QStringList Links(const QString &ADoc) {
  TyaUrlParser parser;
  parser.ParseString(ADoc);
  QStringList entries;
  for (int i = 0; i < parser.ResultList().Count(); ++i)
    entries << QString(parser.ResultList().Strings(i)).replace(QChar(16), u'|');
  return entries;
}

struct LinkCase {
  const char16_t *doc;
  std::initializer_list<const char16_t *> links;
};

void CheckTable(const char *ATable, std::initializer_list<LinkCase> ACases) {
  for (const LinkCase &c : ACases) {
    QStringList expected;
    for (const char16_t *link : c.links)
      expected << QString::fromUtf16(link);
    const QString doc = QString::fromUtf16(c.doc);
    EXPECT_EQ(Links(doc).join(u'\n').toStdString(), expected.join(u'\n').toStdString())
        << ATable << " input: " << doc.toStdString();
  }
}

// Exposes the script and link rules.
class TestUrlParser : public TyaUrlParser {
public:
  using TyaUrlParser::AddLink;
  using TyaUrlParser::CheckTextUrl;
};

} // namespace

TEST(UrlParser, LinkAttributesAndTitles) {
  CheckTable("attributes", {
                               {u"<a href=\"x.htm\" title=\"Next\">", {u"x.htm|Next"}},
                               {u"<A HREF='x.htm' TITLE='Next'>", {u"x.htm|Next"}},
                               {u"<a title=\"Next\" href=\"x.htm\">", {u"x.htm|Next"}},
                               {u"<img src=\"a.jpg\">", {u"a.jpg|"}},
                               {u"<img real_src=\"r.jpg\" data-src=\"d.jpg\">", {u"r.jpg|"}},
                               {u"<img href=\"h.htm\" src=\"i.jpg\" title=\"T\">", {u"h.htm|T", u"i.jpg|T"}},
                               {u"<a href=\"  x.htm \">", {u"x.htm|"}},
                               {u"<a href=\"x\"><span title=\"T\"></span>", {u"x|"}},
                               {u"<title>Page</title><a href=\"x\">Text</a>", {u"x|"}},
                               {u"<a href=\"x\" title=\"\">", {u"x|"}},
                               {u"<a href=\"x\" title=\"A\" title=\"B\">", {u"x|B"}},
                               {u"<a href=\"b\"><a href=\"C\"><a href=\"a\">", {u"a|", u"b|", u"C|"}},
                               {u"<!DOCTYPE html><a href=\"x\">", {u"x|"}},
                               {u"<!-- <a href=\"c\"> --><a href=\"d\">", {u"d|"}},
                               {u"<a href=\"x.htm\"", {}}, // the start tag never ends
                           });
}

TEST(UrlParser, DuplicatesKeepTheFirstTitledEntry) {
  CheckTable("duplicates", {
                               {u"<img src=\"a.jpg\"><img src=\"a.jpg\">", {u"a.jpg|"}},
                               {u"<a href=\"x\"><a href=\"x\" title=\"T\">", {u"x|T"}},
                               {u"<a href=\"X\"><a href=\"x\" title=\"T\">", {u"x|T"}},
                               {u"<a href=\"x\" title=\"T\"><a href=\"x\">", {u"x|T"}},
                               {u"<a href=\"x\" title=\"A\"><a href=\"X\" title=\"B\">", {u"x|A"}},
                           });
}

TEST(UrlParser, EmptyTargetsAreDropped) {
  CheckTable("invalid", {
                            {u"<a href=\"#\"><a href=\"/\"><a href=\"\\\"><a href=\"javascript:void(0)\">", {}},
                            {u"<a href=\"JavaScript:Void(0);\"><a href=\"javascript:\"><a href=\"javascript:;\">", {}},
                            {u"<a href=\"http:\"><a href=\"http://\"><a href=\" \"><a href=\"\">", {}},
                            {u"<a href=\"#top\"><a href=\"http://h\"><a href=\"javascript:go()\">",
                             {u"http://h|", u"javascript:go()|"}},
                        });
}

TEST(UrlParser, ScriptStrings) {
  CheckTable("script",
             {
                 {u"<script>var u = \"http://h/a.jpg\"; var r = 'rel/b.jpg';\nw = \"www.x.org/c.jpg\"</script>",
                  {u"http://h/a.jpg|", u"www.x.org/c.jpg|"}},
                 {u"<script>s = \"a;b\" + 'http://h/x;y.jpg'</script>", {u"http://h/x;y.jpg|"}},
                 {u"<script>s = \"http://h/open</script>", {}},
                 {u"<script>s = 'https://h/a.jpg'</script>", {}},
                 {u"<script src=\"app.js\"></script>", {}},
                 {u"<script src=\"'http://h/x.js'\"></script>", {u"'http://h/x.js'|"}},
                 {u"<script>u='http://h/1.jpg'</script><a href=\"y\">", {u"http://h/1.jpg|", u"y|"}},
             });
}

// Unquoted values run to white space or ">", as browsers read them.
TEST(UrlParser, UnquotedLinkValues) {
  CheckTable("unquoted", {
                             {u"<img src=/img/a.jpg>", {u"/img/a.jpg|"}},
                             {u"<a href=http://h/x.jpg title=T>", {u"http://h/x.jpg|T"}},
                             {u"<img src=a.jpg/>", {u"a.jpg|"}},
                             {u"<a href=x.htm>", {u"x.htm|"}},
                         });
}

// Link and title values are joined from all their pieces, references decoded once.
TEST(UrlParser, ReferencesInsideValues) {
  CheckTable("references", {
                               {u"<a href=\"a.php?x=1&amp;y=2\">", {u"a.php?x=1&y=2|"}},
                               {u"<a href=\"&amp;x\">", {u"&x|"}},
                               {u"<a href=\"p?a=1&#38;b=2&#x26;c=&lt;&gt;&quot;&apos;&nbsp;&copy;\">",
                                {u"p?a=1&b=2&c=<>\"'\u00A0&copy;|"}},
                               {u"<a href=\"&#38;amp;\">", {u"&amp;|"}},
                               {u"<a href=\"&copy;x\">", {u"&copy;x|"}},
                               {u"<a href=\"a?b&c&amp\">", {u"a?b&c&amp|"}},
                               {u"<a href=&amp;x&amp;y>", {u"&x&y|"}},
                               {u"<a href=\"x\" title=\"Tom &amp; Jerry\">", {u"x|Tom & Jerry"}},
                               {u"<a href=\"x\" title=\"&quot;Q&quot;\">", {u"x|\"Q\""}},
                           });
}

TEST(UrlParser, ResultListFormatAndReparse) {
  TyaUrlParser parser;
  parser.ParseString(QStringLiteral("<a href=\"x.htm\" title=\"Next\">"));
  TyaStringList &list = parser.ResultList();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.NameValueSeparator(), QChar(16));
  EXPECT_EQ(list.Names(0), QStringLiteral("x.htm"));
  EXPECT_EQ(list.ValueFromIndex(0), QStringLiteral("Next"));
  EXPECT_TRUE(list.Sorted());

  list.Clear();
  parser.ParseString(QString()); // reads the previous document again
  EXPECT_EQ(parser.DocText(), QStringLiteral("<a href=\"x.htm\" title=\"Next\">"));
  EXPECT_EQ(list.Count(), 1);
}

TEST(UrlParser, CheckTextUrl) {
  struct Case {
    const char16_t *text;
    bool taken;
    const char16_t *link;
  } cases[] = {
      {u"\"http://a\"\"b\"", true, u"http://a\"b"},
      {u"\"'www.x.org'\"", true, u"www.x.org"},
      {u"'HTTP://X/y'", true, u"HTTP://X/y"},
      {u"http://plain", true, u"http://plain"},
      {u"\"  \"", false, nullptr},
      {u"\"' '\"", false, nullptr},
      {u"\"rel.htm\"", false, nullptr},
      {u"\" http://a\"", false, nullptr},
  };
  for (const Case &c : cases) {
    TestUrlParser parser;
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(parser.CheckTextUrl(text), c.taken) << text.toStdString();
    ASSERT_EQ(parser.ResultList().Count(), c.taken ? 1 : 0) << text.toStdString();
    if (c.taken) {
      EXPECT_EQ(parser.ResultList().Strings(0).toStdString(), (QString::fromUtf16(c.link) + QChar(16)).toStdString());
    }
  }
}

TEST(UrlParser, AddLinkTrimsAndValidates) {
  TestUrlParser parser;
  parser.AddLink(u"  b.jpg  ", u"");
  parser.AddLink(u"http:/", u"T");
  parser.AddLink(u"   ", u"T");
  parser.AddLink(u"A.jpg", u"");
  parser.AddLink(u"a.JPG", u"First");
  parser.AddLink(u"a.jpg", u"Second");
  QStringList entries;
  for (int i = 0; i < parser.ResultList().Count(); ++i)
    entries << parser.ResultList().Strings(i);
  EXPECT_EQ(entries.join(u'\n').replace(QChar(16), u'|').toStdString(), "a.JPG|First\nb.jpg|");
}

TEST(UrlParser, FoundLinksAreCleanedAsBrowsersDo) {
  const struct {
    const char16_t *Raw;
    const char *Clean;
  } cases[] = {
      {u"a\tb\nc\r.jpg", "abc.jpg"},               // tab and line breaks inside go
      {u"\x01\x1b a.jpg \x02", "a.jpg"},            // controls and blanks around go
      {u"a\x1b[2Jb.jpg", "a%1B[2Jb.jpg"},           // other controls are percent-encoded
      {u"a\x7f\x05" u"b.jpg", "a%7F%05b.jpg"},
      {u"img/a.jpg#zoom", "img/a.jpg"},              // the fragment never reaches a server
      {u"http://h/p?q=1#a#b", "http://h/p?q=1"},
      {u"#top", ""},
      {u"caf\u00e9 %41.jpg", "caf\u00e9 %41.jpg"}, // everything else as written
  };
  for (const auto &c : cases)
    EXPECT_EQ(TyaUrlParser::CleanLink(QStringView(c.Raw)).toStdString(), QString::fromUtf8(c.Clean).toStdString())
        << QString::fromUtf16(c.Raw).toStdString();
  // Every link of a page goes through it: one entry for an image linked with and without a
  // fragment, and no entry that a line break would split.
  CheckTable("cleaned", {
                            {u"<img src=\"a.jpg\"><a href=\"a.jpg#big\" title=\"T\">", {u"a.jpg|T"}},
                            {u"<img src=\"x&#10;y.jpg\"><img src=\"p&#27;q.jpg\">", {u"p%1Bq.jpg|", u"xy.jpg|"}},
                            {u"<script>u = \"http://h/s.jpg#x\";</script>", {u"http://h/s.jpg|"}},
                        });
}

TEST(UrlParser, AnExceptionLeavesAnEmptySortedList) {
  class FailingParser : public TyaUrlParser {
  protected:
    void AddLink(QStringView ALink, QStringView ATitle) override {
      if (ResultList().Count() == 1)
        throw std::bad_alloc();
      TyaUrlParser::AddLink(ALink, ATitle);
    }
  } parser;
  EXPECT_THROW(parser.ParseString(QStringLiteral("<a href=\"b\"><a href=\"a\">")), std::bad_alloc);
  EXPECT_EQ(parser.ResultList().Count(), 0);
  EXPECT_TRUE(parser.ResultList().Sorted());
  parser.ParseString(QStringLiteral("<a href=\"b\">"));
  EXPECT_EQ(parser.ResultList().Count(), 1);
}
