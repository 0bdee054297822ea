/*
 * Exercises an event-driven HTML reader in two ways. Trace hooks every callback, reads a document
 * to its end and turns the events into one string, which CheckTable compares with tables of inputs
 * for well-formed, unquoted, broken and doctype markup. The remaining reader tests call read step
 * by step and look at the node properties, position and state left behind, including the state
 * that carries over into the next document. The last test covers the parser for the body of a
 * character reference on its own.
 */
#include "Lib/Download/HtmlReader.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

std::string S(QStringView AText) { return AText.toString().toStdString(); }

// Reads ADoc to its end and writes every event as one "|"-separated item:
// <name (element start), @name (attribute start), T:text, /@ (attribute end), > or /> (start tag
// end, empty or not), </name> (end tag), &name; (entity reference), CDATA:text, <!--text-->.
QString Trace(const QString &ADoc) {
  THtmlReader reader;
  QStringList items;
  // The parts are copied into a QString at once, so the item does not depend on how long the
  // reader's views stay valid.
  auto add = [&](QStringView AHead, QStringView APart = {}, QStringView ATail = {}) {
    QString item = AHead.toString();
    item.append(APart).append(ATail);
    items << item;
  };
  reader.SetOnElementStart([&](THtmlReader *r) { add(u"<", r->nodeName()); });
  reader.SetOnAttributeStart([&](THtmlReader *r) { add(u"@", r->nodeName()); });
  reader.SetOnTextNode([&](THtmlReader *r) { add(u"T:", r->nodeValue()); });
  reader.SetOnAttributeEnd([&](THtmlReader *) { add(u"/@"); });
  // A start tag raises two events, one for its name and one here for its end. Only the second can
  // tell "<br/>" from "<br>", as the attributes lie in between.
  reader.SetOnElementEnd([&](THtmlReader *r) { add(r->isEmptyElement() ? u"/>" : u">"); });
  reader.SetOnEndElement([&](THtmlReader *r) { add(u"</", r->nodeName(), u">"); });
  reader.SetOnEntityReference([&](THtmlReader *r) { add(u"&", r->nodeName(), u";"); });
  reader.SetOnCDataSection([&](THtmlReader *r) { add(u"CDATA:", r->nodeValue()); });
  reader.SetOnComment([&](THtmlReader *r) { add(u"<!--", r->nodeValue(), u"-->"); });
  reader.SetHtmlStr(ADoc);
  int reads = 0;
  while (reader.read())
    EXPECT_LT(++reads, 10000) << "reader does not advance";
  // Positions count from 1, so a document read completely leaves the position one past its length.
  EXPECT_EQ(reader.position(), ADoc.size() + 1);
  return items.join(u'|');
}

struct TraceCase {
  const char16_t *doc;
  const char16_t *events;
};

// Well-formed markup: names, values, references, the special nodes.
const TraceCase WellFormed[] = {
    {u"<A HREF='x.htm' title=Home>", u"<a|@href|T:x.htm|/@|@title|T:Home|/@|>"},
    {u"<IMG SRC=\"a.jpg\"/>", u"<img|@src|T:a.jpg|/@|/>"},
    {u"<br/>text", u"<br|/>|T:text"},
    {u"<p>a</P >", u"<p|>|T:a|</p>"},
    {u"<svg:Rect x=1>", u"<svg:rect|@x|T:1|/@|>"},
    {u"<input checked name = \"q\" >", u"<input|@checked|/@|@name|T:q|/@|>"},
    {u"<a href=\"x\"title='y'>", u"<a|@href|T:x|/@|@title|T:y|/@|>"},
    {u"<a title=\"it's\">", u"<a|@title|T:it's|/@|>"},
    {u"a &amp; b", u"T:a &amp; b"},
    {u"&#65;&#x41;&#X41;x", u"T:A|T:A|T:A|T:x"},
    {u"&#xA;", u"T:\n"},
    {u"&#65601;", u"T:A"}, // kept to 16 bits: 65601 - 65536
    {u"&nbsp;x", u"&nbsp;|T:x"},
    {u"&svg:x;", u"&svg:x;"},
    {u"<a href=\"a?b=1&amp;c=2\">", u"<a|@href|T:a?b=1&amp;c=2|/@|>"},
    {u"<a href=\"&amp;x&#38;y\">", u"<a|@href|&amp;|T:x&#38;y|/@|>"},
    {u"<a href=\"&#38;x\">", u"<a|@href|T:&|T:x|/@|>"},
    {u"<!-- c -->x", u"<!-- c -->|T:x"},
    {u"<!---->", u"<!---->"},
    {u"<![CDATA[a<b]]>", u"CDATA:a<b"},
    {u"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://w/dtd\"><p>", u"<p|>"},
    {u"<!doctype html PUBLIC '-//W3C//DTD HTML 4.01//EN'><p>", u"<p|>"},
};

// Unquoted values end at white space or ">"; a "/" right before ">" makes the tag empty.
const TraceCase UnquotedValues[] = {
    {u"<img src=/img/a.jpg>", u"<img|@src|T:/img/a.jpg|/@|>"},
    {u"<a href=http://h/x.jpg>", u"<a|@href|T:http://h/x.jpg|/@|>"},
    {u"<a href=x.htm>", u"<a|@href|T:x.htm|/@|>"},
    {u"<img src=a.jpg/>", u"<img|@src|T:a.jpg|/@|/>"},
    {u"<img src=a.jpg />", u"<img|@src|T:a.jpg|/@|/>"},
    {u"<a href=x/ >", u"<a|@href|T:x/|/@|>"},
    {u"<a href=/>", u"<a|@href|/@|/>"},
    {u"<a href= x title=y>", u"<a|@href|T:x|/@|@title|T:y|/@|>"},
    {u"<a href=x\"y>", u"<a|@href|T:x\"y|/@|>"},
    {u"<a href=&amp;x>", u"<a|@href|&amp;|T:x|/@|>"},
    {u"<a href=>", u"<a|@href|/@|>"},
};

// Markup that is not well formed degrades into text and "lt"/"amp" references.
const TraceCase Malformed[] = {
    {u"a < b", u"T:a |&lt;|T: b"},
    {u"& b", u"&amp;|T: b"},
    {u"&foo bar", u"&amp;|T:foo bar"},
    {u"&#12x", u"&amp;|T:#12x"},
    {u"&#", u"&amp;|T:#"},
    {u"x<a", u"T:x|&lt;|T:a"},
    {u"a<", u"T:a|&lt;"},
    {u"<>", u"&lt;|T:>"},
    {u"<!x>", u"&lt;|T:!x>"},
    {u"<!-- c", u"&lt;|T:!-- c"},
    {u"<!-- a <!-- b", u"&lt;|T:!-- a |&lt;|T:!-- b"},
    {u"<![CDATA[x", u"&lt;|T:![CDATA[x"},
    {u"</a", u"&lt;|T:/a"},
    {u"</>x", u"&lt;|T:/>x"},
    {u"</a</b>", u"</a<>"}, // "<" does not end a tag name; the tag runs to the next ">"
    {u"<a href=\"x", u"<a|@href|T:x"},
    {u"<a href=\"", u"<a|@href|/@"},
    {u"<a href", u"<a|@href"},
    {u"<a =x>y", u"<a|>|T:y"},
    {u"<a / href=x>", u"<a|/>"},
    {u"<!DOCTYPE>x", u"&lt;|T:!DOCTYPE>x"},
    {u"<!DOCTYPE html PUBLIC \"-//W3C", u"&lt;|T:!DOCTYPE html PUBLIC \"-//W3C"},
};

// A declaration that names only the root element is consumed up to its ">" without events.
const TraceCase ShortDocType[] = {
    {u"<!DOCTYPE html><a href=\"x\">", u"<a|@href|T:x|/@|>"},
    {u"<!doctype HTML>\n<p>", u"T:\n|<p|>"},
    {u"<!DOCTYPE html SYSTEM><p>", u"<p|>"},
    {u"<!DOCTYPE html", u"&lt;|T:!DOCTYPE html"},
};

// A mismatch does not stop the loop, so one run reports all the failing rows; the table name and
// the input in the message tell them apart. The strings are compared as std::string because gtest
// prints those readably.
void CheckTable(const char *ATable, const TraceCase *ACases, size_t ACount) {
  for (size_t i = 0; i < ACount; ++i) {
    const QString doc = QString::fromUtf16(ACases[i].doc);
    EXPECT_EQ(Trace(doc).toStdString(), QString::fromUtf16(ACases[i].events).toStdString())
        << ATable << " input: " << doc.toStdString();
  }
}

} // namespace

// References are recognised where a run of text begins, not inside it. "&nbsp;x" therefore gives
// an entity event and then "x", while "a &amp; b" stays one undecoded text. A decoded character
// reference is a text event of its own, so "&#65;&#x41;&#X41;x" gives four of them.
TEST(HtmlReader, WellFormedMarkup) { CheckTable("well-formed", WellFormed, std::size(WellFormed)); }
// An empty value raises no text event, but the attribute is still closed: "<a href=>" gives
// "@href", "/@" and ">". A quote inside an unquoted value is an ordinary character, so x"y stays
// whole.
TEST(HtmlReader, UnquotedValues) { CheckTable("unquoted", UnquotedValues, std::size(UnquotedValues)); }
// When a construct cannot be completed, its first character is reported as a reference and reading
// goes on right behind it: "<!-- c" becomes "&lt;" and the text "!-- c". A tag whose name was
// already accepted is not taken back; "<a href" at the end of the document simply stops after
// "@href".
TEST(HtmlReader, MalformedMarkupBecomesTextAndReferences) { CheckTable("malformed", Malformed, std::size(Malformed)); }
// Only the declaration itself is swallowed. The line break behind "<!doctype HTML>" still arrives
// as text, and a declaration without its ">" is treated like other broken markup.
TEST(HtmlReader, ShortDocTypeIsSkipped) { CheckTable("doctype", ShortDocType, std::size(ShortDocType)); }

TEST(HtmlReader, EmptyDocumentHasNoNodes) {
  THtmlReader reader;
  EXPECT_FALSE(reader.read());
  // A null string must behave like a reader that was never given a document.
  reader.SetHtmlStr(QString());
  EXPECT_FALSE(reader.read());
  EXPECT_EQ(reader.position(), 1);
}

// Each read handles one step of the markup, so the single tag "<X:Y Z>" takes four calls: element
// name, attribute name, attribute end and tag end. The order of the calls below follows the
// document and cannot be changed.
TEST(HtmlReader, NodePropertiesAfterEachRead) {
  THtmlReader reader;
  reader.SetHtmlStr(QStringLiteral("<!DOCTYPE Html PUBLIC \"pub\" \"sys\"><X:Y Z>&#65;"));
  ASSERT_TRUE(reader.read()); // the declaration: no node, identifiers kept
  EXPECT_EQ(reader.nodeType(), 0);
  EXPECT_EQ(S(reader.nodeName()), "Html");
  EXPECT_EQ(S(reader.publicID()), "pub");
  EXPECT_EQ(S(reader.systemID()), "sys");

  ASSERT_TRUE(reader.read());
  EXPECT_EQ(reader.nodeType(), 1);
  // Element names are lower-cased and split at the colon, whereas the root name of the declaration
  // above kept its capital.
  EXPECT_EQ(S(reader.nodeName()), "x:y");
  EXPECT_EQ(S(reader.prefix()), "x");
  EXPECT_EQ(S(reader.localName()), "y");
  EXPECT_EQ(reader.state(), rsBeforeAttr);
  // The identifiers last only until the next read, so a caller must fetch them right after the
  // declaration.
  EXPECT_TRUE(reader.publicID().isEmpty());

  ASSERT_TRUE(reader.read()); // attribute name: announced with node type 0
  EXPECT_EQ(reader.nodeType(), 0);
  EXPECT_EQ(S(reader.nodeName()), "z");
  EXPECT_EQ(reader.state(), rsBeforeValue);

  // Z has no value, so this step raises no text; it ends the attribute, with type 2 and the name
  // already cleared.
  ASSERT_TRUE(reader.read());
  EXPECT_EQ(reader.nodeType(), 2);
  EXPECT_TRUE(reader.nodeName().isEmpty());
  EXPECT_EQ(reader.state(), rsBeforeAttr);

  ASSERT_TRUE(reader.read());
  EXPECT_EQ(reader.nodeType(), 1);
  EXPECT_FALSE(reader.isEmptyElement());
  EXPECT_EQ(reader.state(), rsInitial);

  // A decoded character reference is raised as text and left with the reference type.
  int textType = -1;
  // The type has to be caught inside the handler, since it has changed from 3 to 5 by the time
  // read returns.
  reader.SetOnTextNode([&](THtmlReader *r) { textType = r->nodeType(); });
  ASSERT_TRUE(reader.read());
  EXPECT_EQ(textType, 3);
  EXPECT_EQ(reader.nodeType(), 5);
  EXPECT_EQ(S(reader.nodeValue()), "A");
  // The declaration has 34 characters, the tag 7 and the reference 5, 46 in all; 47 is one past
  // the end.
  EXPECT_EQ(reader.position(), 47);
  EXPECT_FALSE(reader.read());
}

TEST(HtmlReader, QuotedValueStatesAndReuse) {
  THtmlReader reader;
  QList<TReaderState> states;
  reader.SetOnTextNode([&](THtmlReader *r) { states << r->state(); });
  reader.SetHtmlStr(QStringLiteral("<a b='1' c=2>"));
  while (reader.read()) {
  }
  // The state during the text event shows how the value was written: quoted for b, unquoted for c.
  EXPECT_EQ(states, (QList<TReaderState>{rsInQuotedValue, rsInValue}));
  // A new document starts at its beginning; the state carries over.
  reader.SetHtmlStr(QStringLiteral("<a b='1"));
  // The document stops inside the quotes, which leaves the reader waiting for the closing one.
  while (reader.read()) {
  }
  EXPECT_EQ(reader.state(), rsInQuotedValue);
  // Still in the quoted value, the reader takes x as its text, then "'" ends the value and ">" the
  // tag, so y is ordinary text. Starting from the initial state, the same input would not be split
  // this way.
  reader.SetHtmlStr(QStringLiteral("x'>y"));
  QStringList texts;
  reader.SetOnTextNode([&](THtmlReader *r) { texts << r->nodeValue().toString(); });
  while (reader.read()) {
  }
  EXPECT_EQ(texts, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

// The text starts behind "&#", and on success pos ends behind the semicolon. "X4a;" is 4 * 16 + 10
// = 74, the letter J. A body without digits succeeds with 0, while a missing semicolon or a letter
// in a decimal number fails.
TEST(CharRefBody, DecimalHexAndFailures) {
  struct Case {
    const char16_t *text;
    bool ok;
    char16_t value;
    qsizetype end;
  } cases[] = {
      {u"65;", true, u'A', 3}, {u"x41;z", true, u'A', 4}, {u"X4a;", true, u'J', 4}, {u";", true, 0, 1},
      {u"x;", true, 0, 2},     {u"65", false, 0, 0},      {u"6a;", false, 0, 0},    {u"", false, 0, 0},
  };
  for (const Case &c : cases) {
    qsizetype pos = 0;
    // Preset to a value that no row expects, so a success that forgets to write the result is
    // noticed, even where 0 is right.
    char16_t value = 0xFFFF;
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(ReadCharRefBody(text, pos, value), c.ok) << text.toStdString();
    // After a failure neither output is checked; the zeros in those rows are only fillers.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << text.toStdString();
      EXPECT_EQ(pos, c.end) << text.toStdString();
    }
  }
}
