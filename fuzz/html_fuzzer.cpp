// Drives the HTML reader and the link extractor over arbitrary bytes read as UTF-8. Besides the
// sanitizers it checks that every read makes progress and stays inside the document, and that
// each result entry holds a link and the link/title separator.
#include "Lib/Download/HtmlReader.h"
#include "Lib/Download/yUrl.h"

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

void ExtractLinks(const QString &AText) {
  TyaUrlParser parser;
  parser.ParseString(AText);
  const TyaStringList &list = parser.ResultList();
  for (int i = 0; i < list.Count(); ++i)
    if (list.Strings(i).size() < 2 || !list.Strings(i).contains(QChar(16)))
      std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
  ReadAll(text);
  ExtractLinks(text);
  return 0;
}
