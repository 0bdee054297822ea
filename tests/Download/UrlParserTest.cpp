#include "Lib/Download/yUrl.h"

#include <gtest/gtest.h>

namespace {

// The result entries of ADoc, with the link/title separator (character 16) shown as "|".
QStringList Links(const QString &ADoc, bool AExtended) {
  TyaUrlParser parser;
  parser.SetExtendedLinks(AExtended);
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

enum TyaSearch { ysPlain = 1, ysExtended = 2, ysBoth = 3 };

// Each document must give exactly its links, with the searches AModes names; in the list's
// order, or in any order with AAnyOrder (the order of punctuation is the locale's).
void CheckTable(const char *ATable, std::initializer_list<LinkCase> ACases, TyaSearch AModes = ysBoth,
                bool AAnyOrder = false) {
  for (const LinkCase &c : ACases) {
    QStringList expected;
    for (const char16_t *link : c.links)
      expected << QString::fromUtf16(link);
    const QString doc = QString::fromUtf16(c.doc);
    for (const TyaSearch mode : {ysPlain, ysExtended}) {
      if (!(AModes & mode))
        continue;
      QStringList found = Links(doc, mode == ysExtended);
      if (AAnyOrder) {
        found.sort();
        expected.sort();
      }
      EXPECT_EQ(found.join(u'\n').toStdString(), expected.join(u'\n').toStdString())
          << ATable << (mode == ysExtended ? " (extended)" : " (plain)") << " input: " << doc.toStdString();
    }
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
                               {u"<img real_src=\"r.jpg\">", {u"r.jpg|"}},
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
      {u"a\tb\nc\r.jpg", "abc.jpg"},      // tab and line breaks inside go
      {u"\x01\x1b a.jpg \x02", "a.jpg"},  // controls and blanks around go
      {u"a\x1b[2Jb.jpg", "a%1B[2Jb.jpg"}, // other controls are percent-encoded
      {u"a\x7f\x05"
       u"b.jpg",
       "a%7F%05b.jpg"},
      {u"img/a.jpg#zoom", "img/a.jpg"}, // the fragment never reaches a server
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

// The places where modern pages name their images. Each snippet gives exactly the links listed:
// never a srcset size other than the largest, an inline placeholder or a URL template.
TEST(UrlParser, ExtendedSearchFindsHiddenImages) {
  const char16_t *const gif = u"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
  const QString lazy =
      QStringLiteral("<img src=\"%1\" data-src=\"photo.jpg\" title=\"Photo\">").arg(QString::fromUtf16(gif));
  CheckTable(
      "srcset",
      {
          {u"<img src=\"s.jpg\" srcset=\"s.jpg 300w, m.jpg 768w, l.jpg 1200w\" sizes=\"(max-width: 600px) 100vw\">",
           {u"l.jpg|", u"s.jpg|"}},
          {u"<img srcset=\"a.jpg, a-3x.jpg 3x, a-1.5x.jpg 1.5x\">", {u"a-3x.jpg|"}},
          {u"<img srcset=\"first.jpg, last.jpg\">", {u"last.jpg|"}},
          {u"<img srcset=\"/w_400,h_300/p.jpg 400w, /w_800,h_600/p.jpg 800w\">", {u"/w_800,h_600/p.jpg|"}},
          {u"<img srcset=\"data:image/png;base64,iVBO,RK5C 4x, real.jpg 2x\">", {u"real.jpg|"}},
          {u"<img data-srcset=\"d-1.jpg 1x,d-2.jpg 2x\" data-lazy-srcset=\"w-9.jpg 900w,w-1.jpg 100w\">",
           {u"d-2.jpg|", u"w-9.jpg|"}},
          {u"<div srcset=\"no.jpg 2x\"><a data-srcset=\"no.jpg 2x\">", {}},
          {u"<picture><source type=\"image/webp\" srcset=\"p.webp, p2.webp 2x\">"
           u"<source media=\"(min-width: 800px)\" data-srcset=\"wide-800.jpg 800w, wide-1600.jpg 1600w\">"
           u"<img src=\"p.jpg\" alt=\"\"></picture>",
           {u"p.jpg|", u"p2.webp|", u"wide-1600.jpg|"}},
      },
      ysExtended, true);
  CheckTable(
      "lazy",
      {
          {reinterpret_cast<const char16_t *>(lazy.utf16()), {u"photo.jpg|Photo"}},
          {u"<img class=\"lazyload\" src=\"/img/blank.gif\" data-src=\"/img/a.jpg\"><div data-original=\"o.jpg\">",
           {u"/img/a.jpg|", u"/img/blank.gif|", u"o.jpg|"}},
          {u"<a data-lazy-src=\"l.jpg\" data-hi-res-src=\"h.jpg\" data-url=\"u.jpg\" data-full=\"f.jpg\" "
           u"data-large=\"g.jpg\" "
           u"data-zoom-image=\"z.jpg\" data-title=\"t.jpg\" data-width=\"1200\">",
           {u"f.jpg|", u"g.jpg|", u"h.jpg|", u"l.jpg|", u"u.jpg|", u"z.jpg|"}},
          {u"<IMG DATA-SRC='Up.jpg'><span data-bg=\"bg.jpg\"><span data-background-image=\"url('bi.jpg')\">",
           {u"bg.jpg|", u"bi.jpg|", u"Up.jpg|"}},
          {u"<img data-orig-file=\"orig.jpg\" data-large-file=\"large.jpg\" data-image-meta=\"{}\">",
           {u"large.jpg|", u"orig.jpg|"}},
          {u"<img data-src=\"/img/{width}/a.jpg\" data-srcset=\"data:image/svg+xml,%3Csvg%3E 1x\">", {}},
          {u"<script data-src=\"x.jpg\"></script>", {}},
      },
      ysExtended, true);
  CheckTable("media",
             {
                 {u"<video poster=\"poster.jpg\"><source src=\"clip.mp4\" type=\"video/mp4\"></video>",
                  {u"clip.mp4|", u"poster.jpg|"}},
                 {u"<input type=\"image\" src=\"go.png\" title=\"Go\"><div poster=\"no.jpg\">", {u"go.png|Go"}},
             },
             ysExtended, true);
  CheckTable("css",
             {
                 {u"<div style=\"background-image: url('bg1.jpg')\"><i style='background:url(\"bg2.jpg\")'>"
                  u"<b style=\"background: URL( bg3.jpg ) no-repeat, url(bg4.png)\">",
                  {u"bg1.jpg|", u"bg2.jpg|", u"bg3.jpg|", u"bg4.png|"}},
                 {u"<a title=\"T\" style=\"background:url(&quot;q.jpg&quot;)\"><p "
                  u"style=\"background:url(&#39;a.php?x=1&amp;y=2&#39;)\">",
                  {u"a.php?x=1&y=2|", u"q.jpg|T"}},
                 {u"<style>.a{background:url(s1.jpg)} /* .b{background:url(commented.jpg)} */ "
                  u".c:after{content:\"url(str.jpg)\"}"
                  u" .d{background:url(\"s2.jpg\")} .e{background-image:image-set(url(s3.jpg) 1x, url('s3-2x.jpg') 2x)}"
                  u" .f{x:myurl(no.jpg)} .g{background:url(data:image/png;base64,AAAA)} "
                  u".h{background:url(esc\\(1\\).jpg)}</style>",
                  {u"esc(1).jpg|", u"s1.jpg|", u"s2.jpg|", u"s3-2x.jpg|", u"s3.jpg|"}},
                 {u"<style type=\"text/css\" title=\"x.css\">.a{background:url(a.php?x=1&amp;y=2)}</style>",
                  {u"a.php?x=1&amp;y=2|"}},
                 {u"<style><!-- body { background: url(old.gif) } --></style><p>url(text.jpg)</p>", {u"old.gif|"}},
                 {u"<style>.a{background:url(unclosed.jpg}</style><style>.b{background:url(", {}},
                 {u"<div style=\"background:url(/* not a comment */x.jpg)\"><div style=\"/* url(c.jpg) */\">", {}},
             },
             ysExtended, true);
  CheckTable("page image",
             {
                 {u"<meta property=\"og:image\" content=\"og.jpg\"><meta name=\"twitter:image\" content=\"tw.jpg\">"
                  u"<meta content=\"first.jpg\" property=\"og:image:secure_url\"><meta name=\"description\" "
                  u"content=\"no.jpg\">"
                  u"<meta property=\"og:url\" content=\"http://h/page\"><meta property=\"og:image\" content=\"\">",
                  {u"first.jpg|", u"og.jpg|", u"tw.jpg|"}},
                 {u"<link rel=\"image_src\" href=\"share.jpg\"><link rel=\"preload\" as=\"image\" href=\"hero.jpg\" "
                  u"imagesrcset=\"hero-800.jpg 800w, hero-1600.jpg 1600w\"><link imagesrcset=\"f-2x.jpg 2x\" "
                  u"rel=\"preload\" as=\"font\">"
                  u"<link rel=\"Preload Prefetch\" as=\"IMAGE\" imagesrcset=\"up.jpg 2x\">",
                  {u"hero-1600.jpg|", u"hero.jpg|", u"share.jpg|", u"up.jpg|"}},
             },
             ysExtended, true);
}

// Candidates are split and judged as browsers do: a URL runs to white space, commas end it only
// at its end, and a candidate with descriptors a browser rejects is skipped.
TEST(UrlParser, SrcSetCandidatesAsBrowsersSplitThem) {
  CheckTable("srcset rules",
             {
                 {u"<img srcset=\"a.jpg 100w 2x, b.jpg 50w\">", {u"b.jpg|"}},
                 {u"<img srcset=\"a.jpg 100w 50h, b.jpg 200w 10h, c.jpg 20h\">", {u"b.jpg|"}},
                 {u"<img srcset=\"a.jpg 0w, b.jpg -5w, c.jpg 1.5w, d.jpg 10w\">", {u"d.jpg|"}},
                 {u"<img srcset=\"a.jpg 2x, b.jpg 100w\">", {u"b.jpg|"}},
                 {u"<img srcset=\"a.jpg\t2x,\nb.jpg 1x,,c.jpg,d.jpg 1x\">", {u"a.jpg|"}},
                 {u"<img srcset=\"a.jpg,b.jpg 2x\">", {u"a.jpg,b.jpg|"}}, // one URL, as browsers read it
                 {u"<img srcset=\"a.jpg 1x (extra, text), b.jpg 2x\">", {u"b.jpg|"}},
                 {u"<img srcset=\"x.jpg 3q, y.jpg\">", {u"y.jpg|"}},
                 {u"<img srcset=\" , ,\">", {}},
             },
             ysExtended);
}

// Off, the extraction is the plain attribute rules; on, nothing of that list is lost but inline
// placeholders, and the hidden images come on top.
TEST(UrlParser, ExtendedSearchOffGivesThePlainList) {
  const QString page = QStringLiteral(
      "<html><head><meta property=\"og:image\" content=\"/share.jpg\"><link rel=\"stylesheet\" href=\"s.css\">"
      "<style>.hero{background:url(hero.jpg)}</style></head><body>"
      "<a href=\"big.jpg\" title=\"Big\"><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" "
      "data-src=\"thumb.jpg\" srcset=\"t-1.jpg 1x, t-2.jpg 2x\"></a>"
      "<video poster=\"p.jpg\" src=\"v.mp4\"></video><div style=\"background:url(d.jpg)\"></div>"
      "<script>var u = 'http://h/s.jpg';</script></body></html>");
  const QStringList plain = Links(page, false);
  EXPECT_EQ(plain,
            QStringList({QStringLiteral("big.jpg|Big"), QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw=|"),
                         QStringLiteral("http://h/s.jpg|"), QStringLiteral("s.css|"), QStringLiteral("v.mp4|")}));
  QStringList extended = Links(page, true);
  for (const QString &link : plain) {
    if (!link.startsWith(QLatin1String("data:"))) {
      EXPECT_TRUE(extended.removeOne(link)) << link.toStdString();
    }
  }
  extended.sort();
  EXPECT_EQ(extended,
            QStringList({QStringLiteral("/share.jpg|"), QStringLiteral("d.jpg|"), QStringLiteral("hero.jpg|"),
                         QStringLiteral("p.jpg|"), QStringLiteral("t-2.jpg|"), QStringLiteral("thumb.jpg|")}));
}

// The first base element with an href, as written; its href stays a link as before.
TEST(UrlParser, BaseHref) {
  const struct {
    const char *doc;
    const char *base;
  } cases[] = {
      {"<head><base href=\" http://cdn.example/x/ \"></head><img src=\"a.jpg\">", "http://cdn.example/x/"},
      {"<base target=\"_top\"><BASE HREF=\"b/?a=1&amp;c=2\"><base href=\"c/\">", "b/?a=1&c=2"},
      {"<base href=\"\"><base href=\"c/\">", ""},
      {"<a href=\"x\"><link href=\"y\">", ""},
  };
  for (const auto &c : cases) {
    for (const bool extended : {false, true}) {
      TyaUrlParser parser;
      parser.SetExtendedLinks(extended);
      parser.ParseString(QString::fromLatin1(c.doc));
      EXPECT_EQ(parser.BaseHref().toStdString(), c.base) << c.doc;
    }
  }
  EXPECT_EQ(Links(QStringLiteral("<base href=\"http://h/\"><img src=\"a.jpg\">"), true),
            QStringList({QStringLiteral("a.jpg|"), QStringLiteral("http://h/|")}));
}

// Images inside a link: the gallery's thumbnail and the picture it leads to. Only images whose
// link is still open count; a link to the image itself is none.
TEST(UrlParser, ImagesInsideLinks) {
  const struct {
    const char *doc;
    std::initializer_list<const char *> pairs; // "image -> link", case-folded image
  } cases[] = {
      {"<a href=\"img/P1.jpg\"><img src=\"Thumbs/P1.jpg\"></a>", {"thumbs/p1.jpg -> img/P1.jpg"}},
      {"<A HREF='big.webp' title=t><picture><source srcset=\"s.webp 1x, s2.webp 2x\"><img src=s.jpg></picture></A>",
       {"s2.webp -> big.webp", "s.jpg -> big.webp"}},
      {"<a href=\"img/p.jpg#top\"> <span><img src=\"t.jpg\"></span></a>", {"t.jpg -> img/p.jpg"}},
      {"<a href=\"p.jpg\">x</a><img src=\"t.jpg\">", {}},
      {"<a name=\"n\"><img src=\"t.jpg\"></a>", {}},
      {"<a href=\"Same.jpg\"><img src=\"same.jpg\"></a>", {}},
      {"<a href=\"one.jpg\"></a><a href=\"two.jpg\"><img src=\"t.jpg\">", {"t.jpg -> two.jpg"}},
  };
  for (const auto &c : cases) {
    TyaUrlParser parser;
    parser.ParseString(QString::fromLatin1(c.doc));
    QStringList found, expected;
    for (auto it = parser.EnclosingLinks().cbegin(); it != parser.EnclosingLinks().cend(); ++it)
      found << it.key() + QStringLiteral(" -> ") + it.value();
    for (const char *pair : c.pairs)
      expected << QString::fromLatin1(pair);
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected) << c.doc;
  }
}
