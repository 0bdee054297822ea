#include "Lib/Download/yUrl.h"

#include "Lib/Download/HtmlReader.h"

namespace {

const QChar LinkTitleSeparator(16);

// Reuses the string's buffer: the parser assigns names for every tag of a page.
void AssignView(QString &ATarget, QStringView AValue) {
  ATarget.resize(0);
  ATarget.append(AValue);
}

// The character of a common named reference, 0 for any other name.
char16_t NamedEntityChar(QStringView AName) {
  struct Entity {
    QStringView name;
    char16_t value;
  };
  static constexpr Entity Entities[] = {{u"amp", u'&'},  {u"lt", u'<'},    {u"gt", u'>'},
                                        {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u'\u00A0'}};
  for (const Entity &entity : Entities)
    if (AName == entity.name)
      return entity.value;
  return 0;
}

// Appends APiece with its character references ("&#38;", "&#x26;", "&amp;" ...) decoded; a
// reference that is not complete or not known stays as written.
void AppendDecoded(QString &ATarget, QStringView APiece) {
  qsizetype done = 0;
  for (qsizetype amp = APiece.indexOf(u'&'); amp >= 0; amp = APiece.indexOf(u'&', done)) {
    ATarget.append(APiece.mid(done, amp - done));
    qsizetype next = amp + 1;
    char16_t decoded = 0;
    if (next < APiece.size() && APiece[next] == u'#') {
      ++next;
      if (!ReadCharRefBody(APiece, next, decoded))
        next = amp + 1;
    } else {
      // Known names are at most four letters long.
      const qsizetype semicolon = APiece.mid(next, 5).indexOf(u';');
      if (semicolon > 0 && (decoded = NamedEntityChar(APiece.mid(next, semicolon))) != 0)
        next += semicolon + 1;
    }
    if (next == amp + 1) {
      ATarget.append(u'&');
    } else {
      ATarget.append(QChar(decoded));
    }
    done = next;
  }
  ATarget.append(APiece.mid(done));
}

// Removes the quotes of a text enclosed in AQuote, a doubled quote inside becoming one; other
// texts are returned as they are. ABuffer holds the result when it had to be rebuilt.
QStringView Dequote(QStringView AText, QChar AQuote, QString &ABuffer) {
  if (AText.size() < 2 || AText.front() != AQuote || AText.back() != AQuote)
    return AText;
  const QStringView inner = AText.mid(1, AText.size() - 2);
  if (!inner.contains(AQuote))
    return inner;
  const QString quote(AQuote);
  ABuffer = inner.toString().replace(quote + quote, quote);
  return ABuffer;
}

// Equality ignoring the case of A-Z, with ALower in lower case: names are compared for every tag
// of a page, so this stays clear of the general case folding.
bool SameName(QStringView AName, QStringView ALower) {
  if (AName.size() != ALower.size())
    return false;
  for (qsizetype i = 0; i < AName.size(); ++i) {
    const char16_t c = AName[i].unicode();
    if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != ALower[i].unicode())
      return false;
  }
  return true;
}

} // namespace

TyaUrlParser::TyaUrlParser() {
  FResultList.SetSorted(true);
  FResultList.SetCaseSensitive(false);
  FResultList.SetDuplicates(dupIgnore);
}

void TyaUrlParser::ParseString(const QString &ADocText) {
  FResultList.Clear();
  FLinks.clear();
  FResultList.SetNameValueSeparator(LinkTitleSeparator);
  if (!ADocText.isEmpty())
    FDocText = ADocText;
  // The links are appended while the page is read and sorted once at the end: one sort costs far
  // fewer comparisons than keeping the order on every add.
  FResultList.SetSorted(false);
  THtmlReader reader;
  reader.SetOnElementStart([this](THtmlReader *r) { DoElementStart(r); });
  reader.SetOnAttributeStart([this](THtmlReader *r) { DoAttributeStart(r); });
  reader.SetOnTextNode([this](THtmlReader *r) { DoTextNode(r); });
  reader.SetOnEntityReference([this](THtmlReader *r) { DoEntityReference(r); });
  reader.SetOnAttributeEnd([this](THtmlReader *r) { DoAttributeEnd(r); });
  reader.SetOnElementEnd([this](THtmlReader *r) { DoElementEnd(r); });
  reader.SetOnEndElement([this](THtmlReader *r) { DoEndElement(r); });
  reader.SetHtmlStr(FDocText);
  try {
    while (reader.read()) {
    }
  } catch (...) {
    // The caller reports the page as failed; the list is left empty and sorted.
    FResultList.Clear();
    FResultList.SetSorted(true);
    throw;
  }
  FResultList.SetSorted(true);
}

bool TyaUrlParser::IsValidUrl(QStringView AUrl) {
  if (AUrl.size() < 8 && AUrl.startsWith(u"http:", Qt::CaseInsensitive))
    return false;
  static constexpr QStringView Empty[] = {
      u"\\", u"/", u"#", u"javascript:void(0)", u"javascript:void(0);", u"javascript:", u"javascript:;"};
  for (QStringView empty : Empty)
    if (AUrl.compare(empty, Qt::CaseInsensitive) == 0)
      return false;
  return true;
}

bool TyaUrlParser::IsUrlAttribute() {
  return SameName(FAttrName, u"href") || SameName(FAttrName, u"src") || SameName(FAttrName, u"real_src");
}

bool TyaUrlParser::CheckTextUrl(QStringView AText) {
  QString doubleBuffer, singleBuffer;
  QStringView text = Dequote(AText, u'"', doubleBuffer);
  if (text.trimmed().isEmpty())
    return false;
  text = Dequote(text, u'\'', singleBuffer);
  if (text.trimmed().isEmpty())
    return false;
  if (!text.startsWith(u"http://", Qt::CaseInsensitive) && !text.startsWith(u"www.", Qt::CaseInsensitive))
    return false;
  AddLink(text, {});
  return true;
}

// A string opens at either quote and closes at the next quote of either kind; one still open at
// the end is dropped.
void TyaUrlParser::ParseScriptText(QStringView AText) {
  qsizetype open = -1;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    if (AText[i] != u'"' && AText[i] != u'\'')
      continue;
    if (open < 0) {
      open = i;
      continue;
    }
    const QStringView quoted = AText.mid(open, i - open + 1).trimmed();
    open = -1;
    // Inside a script start tag: the attribute's quoted strings are taken as they are.
    if (IsUrlAttribute())
      AddLink(quoted, {});
    else
      CheckTextUrl(quoted);
  }
}

// Statements end at ";" and line breaks that stand outside a quoted part.
void TyaUrlParser::ParseScript(QStringView AText) {
  qsizetype start = 0;
  auto statementUpTo = [&](qsizetype AEnd) {
    const QStringView statement = AText.mid(start, AEnd - start).trimmed();
    if (!statement.isEmpty())
      ParseScriptText(statement);
    start = AEnd + 1;
  };
  QChar quote;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';' || c == u'\r' || c == u'\n') {
      statementUpTo(i);
    }
  }
  statementUpTo(AText.size());
}

void TyaUrlParser::DoTextNode(THtmlReader *AReader) {
  if (InScript())
    ParseScript(AReader->nodeValue());
  else if (FValueKind != vkNone)
    AppendValuePiece(AReader->nodeValue());
}

QString TyaUrlParser::CleanLink(QStringView ALink) {
  qsizetype begin = 0, end = ALink.size();
  while (begin < end && ALink[begin].unicode() <= 0x20)
    ++begin;
  while (end > begin && ALink[end - 1].unicode() <= 0x20)
    --end;
  const QStringView link = ALink.mid(begin, end - begin);
  QString clean;
  clean.reserve(link.size());
  for (const QChar c : link) {
    const char16_t code = c.unicode();
    if (code == u'#')
      break;
    if (code == u'\t' || code == u'\n' || code == u'\r')
      continue;
    if (code < 0x20 || code == 0x7f)
      clean += QStringLiteral("%%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    else
      clean += c;
  }
  return clean;
}

void TyaUrlParser::AddLink(QStringView ALink, QStringView ATitle) {
  const QString cleaned = CleanLink(ALink);
  const QStringView link(cleaned);
  if (link.isEmpty() || !IsValidUrl(link))
    return;
  const QString key = link.toString().toCaseFolded();
  const auto present = FLinks.find(key);
  // The first titled entry wins.
  if (present != FLinks.end() && (present->FTitled || ATitle.isEmpty()))
    return;
  QString entry;
  entry.reserve(link.size() + 1 + ATitle.size());
  entry.append(link).append(LinkTitleSeparator).append(ATitle);
  const bool titled = !ATitle.isEmpty();
  if (present == FLinks.end()) {
    FLinks.insert(key, {entry, FResultList.Add(entry), titled});
  } else if (!FResultList.Sorted()) {
    // While a page is read the list is in the order of adding: the entry keeps its place.
    FResultList.SetStrings(present->FIndex, entry);
    *present = {entry, present->FIndex, titled};
  } else {
    int index;
    if (FResultList.Find(present->FEntry, index) && FResultList.Strings(index) == present->FEntry)
      FResultList.Delete(index);
    *present = {entry, FResultList.Add(entry), titled};
  }
}

bool TyaUrlParser::InScript() const { return SameName(FElementName, u"script"); }

void TyaUrlParser::ResetElement() {
  FAttrName.resize(0);
  FTitle.clear();
  FUrl.clear();
  FGetUrlList.clear();
}

void TyaUrlParser::AppendValuePiece(QStringView APiece) {
  AppendDecoded(FValue, APiece);
  FHasValue = true;
}

void TyaUrlParser::DoElementStart(THtmlReader *AReader) {
  ResetElement();
  AssignView(FElementName, AReader->nodeName());
}

// Script tags hand their values to the script rules piece by piece; a title or link value is
// joined from all its pieces and finished at the attribute's end.
void TyaUrlParser::DoAttributeStart(THtmlReader *AReader) {
  AssignView(FAttrName, AReader->nodeName());
  FValue.resize(0);
  FHasValue = false;
  if (InScript())
    FValueKind = vkNone;
  else if (SameName(FAttrName, u"title"))
    FValueKind = vkTitle;
  else
    FValueKind = IsUrlAttribute() ? vkLink : vkNone;
}

void TyaUrlParser::DoEntityReference(THtmlReader *AReader) {
  if (FValueKind == vkNone)
    return;
  const QStringView name = AReader->nodeName();
  const char16_t decoded = NamedEntityChar(name);
  if (decoded != 0) {
    AppendValuePiece(QStringView(&decoded, 1));
  } else {
    FValue.append(u'&').append(name).append(u';');
    FHasValue = true;
  }
}

void TyaUrlParser::DoAttributeEnd(THtmlReader *) {
  if (FHasValue && FValueKind == vkTitle) {
    FTitle = FValue;
  } else if (FHasValue && FValueKind == vkLink) {
    FUrl = FValue.trimmed();
    if (!FUrl.isEmpty())
      FGetUrlList.append(FUrl);
  }
  FAttrName.resize(0);
  FValueKind = vkNone;
}

void TyaUrlParser::DoElementEnd(THtmlReader *) {
  for (const QString &link : std::as_const(FGetUrlList)) {
    FUrl = link;
    AddLink(link, FTitle);
  }
  ResetElement();
}

void TyaUrlParser::DoEndElement(THtmlReader *) {
  ResetElement();
  FElementName.resize(0);
}
