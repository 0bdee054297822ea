// Feeds arbitrary bytes to the XML store: loading (whole and partial), attribute look-ups,
// writing and loading again. Malformed input must end in the store's own errors, never a crash.
#include "Lib/core/yXML.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {
void Walk(TyaXMLDocument &ADoc, TyaXMLItem *AItem) {
  ADoc.LoadItem(AItem);
  try {
    (void)AItem->GetProp(QStringLiteral("Name"));
    AItem->SetProp(QStringLiteral("Name"), AItem->Value());
  } catch (const std::invalid_argument &) {
    // A character reference that is not a number.
  }
  for (int i = 0; i < AItem->Count(); ++i)
    Walk(ADoc, AItem->Items(i));
}

void Load(const QByteArray &AData, bool APartial) {
  TyaXMLDocument doc;
  auto *buffer = new QBuffer;
  buffer->setData(AData);
  buffer->open(QIODevice::ReadOnly);
  try {
    doc.LoadFromStream(buffer, APartial);
  } catch (const TyaInvalidXMLException &) {
  }
  if (!APartial)
    delete buffer;
  Walk(doc, doc.Root());
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  doc.SetAutoIndent(APartial);
  doc.SaveToStream(&out);
  TyaXMLDocument again;
  out.close();
  out.open(QIODevice::ReadOnly);
  try {
    again.LoadFromStream(&out, false);
  } catch (const TyaInvalidXMLException &) {
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  const QByteArray data(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  Load(data, false);
  Load(data, true);
  return 0;
}
