// Drives the HTML reader and the link extractor over arbitrary bytes read as UTF-8. Besides the
// sanitizers it checks that every read makes progress and stays inside the document, that each
// result entry holds a link and the link/title separator, and that the extended search (srcset,
// lazy-loading attributes, CSS, page image) loses none of the plain search's links but inline
// placeholders and sees the same <base href>. Start it with fuzz/html.dict to reach those paths.
#include "Lib/Download/HtmlReader.h"
#include "Lib/Download/yUrl.h"

#include <QSet>
#include <cstdlib>

namespace {

void ReadAll(const QString &AText) {
  THtmlReader reader;
  qsizetype touched = 0;
  const auto touch = [&](THtmlReader *r) {
    touched += r->nodeName().size() + r->prefix().size() + r->localName().size() + r->nodeValue().size() +
               r->publicID().size() + r->systemID().size();
  };
  reader.SetOnElementStart(touch);
  reader.SetOnElementEnd(touch);
  reader.SetOnEndElement(touch);
  reader.SetOnAttributeStart(touch);
  reader.SetOnAttributeEnd(touch);
  reader.SetOnTextNode(touch);
  reader.SetOnEntityReference(touch);
  reader.SetOnCDataSection(touch);
  reader.SetOnComment(touch);
  reader.SetHtmlStr(AText);
  // Every read consumes a character or moves the tag state on; three state moves at most
  // happen between two consumed characters.
  const qsizetype limit = 4 * (AText.size() + 1);
  qsizetype reads = 0;
  while (reader.read()) {
    touch(&reader);
    if (++reads > limit || reader.position() > AText.size() + 1)
      std::abort();
  }
  if (touched < 0)
    std::abort();
}

// The links of the result, case-folded; aborts on a malformed entry.
QSet<QString> ExtractLinks(const QString &AText, bool AExtended, QString &ABaseHref) {
  TyaUrlParser parser;
  parser.SetExtendedLinks(AExtended);
  parser.ParseString(AText);
  ABaseHref = parser.BaseHref();
  const TyaStringList &list = parser.ResultList();
  QSet<QString> links;
  for (int i = 0; i < list.Count(); ++i) {
    const QString &entry = list.Strings(i);
    if (entry.size() < 2 || !entry.contains(QChar(16)) || !list.Sorted())
      std::abort();
    links.insert(entry.left(entry.indexOf(QChar(16))).toCaseFolded());
  }
  return links;
}

void CompareSearches(const QString &AText) {
  QString plainBase, extendedBase;
  const QSet<QString> plain = ExtractLinks(AText, false, plainBase);
  const QSet<QString> extended = ExtractLinks(AText, true, extendedBase);
  if (plainBase != extendedBase)
    std::abort();
  for (const QString &link : plain)
    if (!link.startsWith(QLatin1String("data:")) && !extended.contains(link))
      std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
  ReadAll(text);
  CompareSearches(text);
  return 0;
}
