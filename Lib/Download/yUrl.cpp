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

// ---- Extended search ----------------------------------------------------------------------------

bool IsHtmlSpace(QChar AChar) {
  const char16_t c = AChar.unicode();
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Calls AToken with each run of AText between white space.
template <typename TToken>
void ForEachToken(QStringView AText, TToken &&AToken) {
  qsizetype start = -1;
  for (qsizetype i = 0; i <= AText.size(); ++i) {
    const bool space = i == AText.size() || IsHtmlSpace(AText[i]);
    if (space && start >= 0) {
      AToken(AText.mid(start, i - start));
      start = -1;
    } else if (!space && start < 0) {
      start = i;
    }
  }
}

bool IsOneOf(QStringView AName, std::initializer_list<QStringView> ALowerNames) {
  for (QStringView name : ALowerNames)
    if (SameName(AName, name))
      return true;
  return false;
}

// Inline data: the 1x1 GIF or SVG that lazy pages put where the image will go.
bool IsInlineData(QStringView ALink) { return ALink.startsWith(u"data:", Qt::CaseInsensitive); }

// Values of the extended search that name no file of their own: inline data and the URL
// templates that a script fills in ("/img/{width}/a.jpg").
bool IsPlaceholder(QStringView ALink) { return ALink.isEmpty() || IsInlineData(ALink) || ALink.contains(u'{'); }

// The number before a srcset descriptor's letter: digits with at most one "." (none for an
// integer), no sign, greater than 0. Read by hand: the locale-aware conversions cost more than
// the rest of the srcset.
bool ReadDescriptorNumber(QStringView AText, bool AInteger, double &AValue) {
  AValue = 0;
  double scale = 0;
  for (QChar c : AText) {
    if (c == u'.' && scale == 0 && !AInteger) {
      scale = 1;
    } else if (c >= u'0' && c <= u'9') {
      if (scale > 0)
        AValue += (c.unicode() - u'0') * (scale /= 10);
      else
        AValue = AValue * 10 + (c.unicode() - u'0');
    } else {
      return false;
    }
  }
  return AValue > 0;
}

// The descriptors of one srcset candidate: a width ("640w"), or a density ("2x", 1 without any);
// a height ("480h") is allowed beside a width. False for anything else, as browsers drop such a
// candidate.
bool ReadDescriptors(QStringView ADescriptors, double &AWidth, double &ADensity) {
  AWidth = -1;
  ADensity = 1;
  bool density = false, height = false, valid = true;
  ForEachToken(ADescriptors, [&](QStringView AToken) {
    const char16_t kind = AToken.back().unicode();
    double value = 0;
    if (!valid || !ReadDescriptorNumber(AToken.chopped(1), kind != u'x', value))
      valid = false;
    else if (kind == u'w' && AWidth < 0 && !density)
      AWidth = value;
    else if (kind == u'x' && AWidth < 0 && !density && !height)
      density = true, ADensity = value;
    else if (kind == u'h' && !height && !density)
      height = true;
    else
      valid = false;
  });
  return valid && (!height || AWidth >= 0);
}

// The largest candidate of a srcset: by width when any candidate has one, else by density; the
// later of equals. Candidates are split as browsers split them: a URL runs to white space (so it
// may hold commas), its descriptors to the next comma outside parentheses.
QStringView LargestSrcSetCandidate(QStringView ASrcSet) {
  QStringView widest, densest;
  double maxWidth = -1, maxDensity = -1;
  const qsizetype size = ASrcSet.size();
  qsizetype pos = 0;
  while (true) {
    while (pos < size && (IsHtmlSpace(ASrcSet[pos]) || ASrcSet[pos] == u','))
      ++pos;
    if (pos >= size)
      break;
    const qsizetype urlStart = pos;
    while (pos < size && !IsHtmlSpace(ASrcSet[pos]))
      ++pos;
    QStringView url = ASrcSet.mid(urlStart, pos - urlStart);
    QStringView descriptors;
    if (url.endsWith(u',')) {
      while (url.endsWith(u','))
        url.chop(1);
    } else {
      const qsizetype start = pos;
      bool inParens = false;
      for (; pos < size; ++pos) {
        const QChar c = ASrcSet[pos];
        if (c == u'(')
          inParens = true;
        else if (c == u')')
          inParens = false;
        else if (c == u',' && !inParens)
          break;
      }
      descriptors = ASrcSet.mid(start, pos - start);
    }
    double width = 0, density = 0;
    if (IsPlaceholder(url) || !ReadDescriptors(descriptors, width, density))
      continue;
    if (width >= 0 && width >= maxWidth)
      maxWidth = width, widest = url;
    else if (width < 0 && density >= maxDensity)
      maxDensity = density, densest = url;
  }
  return maxWidth >= 0 ? widest : densest;
}

bool IsCssNameChar(QChar AChar) {
  return AChar.isLetterOrNumber() || AChar == u'-' || AChar == u'_' || AChar.unicode() >= 0x80;
}

bool IsHexDigit(QChar AChar) {
  const char16_t c = AChar.unicode();
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads the CSS escape whose backslash stands before APos: up to six hex digits and one white
// space, a line break (a continued string: nothing), or the character itself.
void ReadCssEscape(QStringView ACss, qsizetype &APos, QString &AOut) {
  if (APos >= ACss.size())
    return;
  if (!IsHexDigit(ACss[APos])) {
    if (ACss[APos] != u'\n')
      AOut.append(ACss[APos]);
    ++APos;
    return;
  }
  char32_t code = 0;
  for (int digits = 0; digits < 6 && APos < ACss.size() && IsHexDigit(ACss[APos]); ++digits, ++APos) {
    const char16_t digit = ACss[APos].unicode();
    code = code * 16 + (digit <= u'9' ? digit - u'0' : (digit | 0x20) - u'a' + 10);
  }
  if (APos < ACss.size() && IsHtmlSpace(ACss[APos]))
    ++APos;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    code = 0xFFFD;
  const char32_t codes[] = {code};
  AOut.append(QString::fromUcs4(codes, 1));
}

// Reads the CSS string whose quote stands at APos into AOut; APos ends after its closing quote.
void ReadCssString(QStringView ACss, qsizetype &APos, QString &AOut) {
  const QChar quote = ACss[APos++];
  while (APos < ACss.size()) {
    const QChar c = ACss[APos++];
    if (c == quote)
      return;
    if (c == u'\\')
      ReadCssEscape(ACss, APos, AOut);
    else
      AOut.append(c);
  }
}

// Reads the argument of a url() whose "(" stands before APos; false for a malformed one, which
// browsers ignore. APos ends after the ")" (or where the malformed one stops).
bool ReadCssUrl(QStringView ACss, qsizetype &APos, QString &AUrl) {
  const qsizetype size = ACss.size();
  while (APos < size && IsHtmlSpace(ACss[APos]))
    ++APos;
  if (APos < size && (ACss[APos] == u'"' || ACss[APos] == u'\'')) {
    ReadCssString(ACss, APos, AUrl);
    while (APos < size && IsHtmlSpace(ACss[APos]))
      ++APos;
  } else {
    while (APos < size && ACss[APos] != u')' && !IsHtmlSpace(ACss[APos]) && ACss[APos] != u'"' && ACss[APos] != u'\'' &&
           ACss[APos] != u'(') {
      const QChar c = ACss[APos++];
      if (c == u'\\')
        ReadCssEscape(ACss, APos, AUrl);
      else
        AUrl.append(c);
    }
    while (APos < size && IsHtmlSpace(ACss[APos]))
      ++APos;
  }
  if (APos >= size || ACss[APos] != u')')
    return false;
  ++APos;
  return true;
}

// The "(" at APos ends the function name "url" (in any case).
bool IsCssUrlStart(QStringView ACss, qsizetype APos) {
  return APos >= 3 && ACss.mid(APos - 3, 3).compare(u"url", Qt::CaseInsensitive) == 0 &&
         (APos == 3 || !IsCssNameChar(ACss[APos - 4]));
}

bool HasCssUrl(QStringView ACss) {
  for (qsizetype open = ACss.indexOf(u'('); open >= 0; open = ACss.indexOf(u'(', open + 1))
    if (IsCssUrlStart(ACss, open))
      return true;
  return false;
}

// Calls AFound with the argument of every url() of a style sheet or style attribute, escapes
// decoded; comments and the contents of strings are skipped.
template <typename TFound>
void ForEachCssUrl(QStringView ACss, TFound &&AFound) {
  const qsizetype size = ACss.size();
  QString text;
  for (qsizetype i = 0; i < size;) {
    const QChar c = ACss[i];
    if (c == u'/' && i + 1 < size && ACss[i + 1] == u'*') {
      const qsizetype end = ACss.indexOf(u"*/", i + 2);
      if (end < 0)
        return;
      i = end + 2;
    } else if (c == u'"' || c == u'\'') {
      text.resize(0);
      ReadCssString(ACss, i, text);
    } else if (c == u'\\') {
      i += 2;
    } else if (c == u'(' && IsCssUrlStart(ACss, i)) {
      text.resize(0);
      ++i;
      if (ReadCssUrl(ACss, i, text))
        AFound(QStringView(text).trimmed());
    } else {
      ++i;
    }
  }
}

// Meta names and properties that name the page's share image.
bool IsImageMetaName(QStringView AName) {
  return IsOneOf(AName, {u"og:image", u"og:image:url", u"og:image:secure_url", u"twitter:image", u"twitter:image:src"});
}

// A rel value holds the token "preload".
bool HasPreloadToken(QStringView ARel) {
  bool found = false;
  ForEachToken(ARel, [&](QStringView AToken) { found = found || SameName(AToken, u"preload"); });
  return found;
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
  FBaseHref.clear();
  FBaseSeen = false;
  FStyleText.clear();
  FAnchorHref.clear();
  FEnclosingLinks.clear();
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
  reader.SetOnComment([this](THtmlReader *r) { DoComment(r); });
  reader.SetHtmlStr(FDocText);
  try {
    while (reader.read()) {
    }
    FlushStyleText();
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
  else if (FExtendedLinks && FAttrName.isEmpty() && InStyle())
    FStyleText.append(AReader->nodeValue());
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

bool TyaUrlParser::InStyle() const { return SameName(FElementName, u"style"); }

// Attributes of the extended search; the caller has ruled out the title and link attributes.
TyaUrlParser::TyaValueKind TyaUrlParser::ExtendedValueKind() const {
  const QStringView name = FAttrName;
  const QStringView element = FElementName;
  if (name.startsWith(u"data-", Qt::CaseInsensitive)) {
    if (IsOneOf(name, {u"data-srcset", u"data-lazy-srcset"}))
      return IsOneOf(element, {u"img", u"source"}) ? vkSrcSet : vkNone;
    // The lazy-loading conventions of the common scripts and publishing systems.
    return IsOneOf(name, {u"data-src", u"data-original", u"data-lazy-src", u"data-hi-res-src", u"data-url",
                          u"data-full", u"data-large", u"data-zoom-image", u"data-bg", u"data-background-image",
                          u"data-orig-file", u"data-large-file"})
               ? vkExtraLink
               : vkNone;
  }
  if (SameName(name, u"style"))
    return vkStyle;
  if (SameName(name, u"srcset"))
    return IsOneOf(element, {u"img", u"source"}) ? vkSrcSet : vkNone;
  if (SameName(element, u"video"))
    return SameName(name, u"poster") ? vkExtraLink : vkNone;
  if (SameName(element, u"meta")) {
    if (IsOneOf(name, {u"property", u"name"}))
      return vkMetaName;
    return SameName(name, u"content") ? vkPendingLink : vkNone;
  }
  if (SameName(element, u"link")) {
    if (SameName(name, u"rel"))
      return vkRel;
    if (SameName(name, u"as"))
      return vkAs;
    return SameName(name, u"imagesrcset") ? vkPendingSrcSet : vkNone;
  }
  return vkNone;
}

void TyaUrlParser::FinishExtendedValue() {
  const QStringView value = QStringView(FValue).trimmed();
  const auto appendLink = [this](QStringView ALink) { AppendTagLink(ALink); };
  switch (FValueKind) {
  case vkExtraLink:
    // Background images are named as a bare URL or as a url().
    if (HasCssUrl(value))
      ForEachCssUrl(value, appendLink);
    else
      AppendTagLink(value);
    break;
  case vkSrcSet:
    AppendTagLink(LargestSrcSetCandidate(value));
    break;
  case vkStyle:
    ForEachCssUrl(value, appendLink);
    break;
  case vkPendingLink:
    AssignView(FPendingLink, value);
    break;
  case vkPendingSrcSet:
    AssignView(FPendingLink, LargestSrcSetCandidate(value));
    break;
  case vkMetaName:
    if (IsImageMetaName(value))
      FTagFlags |= tfImageMeta;
    break;
  case vkRel:
    if (HasPreloadToken(value))
      FTagFlags |= tfPreload;
    break;
  case vkAs:
    if (SameName(value, u"image"))
      FTagFlags |= tfAsImage;
    break;
  default:
    break;
  }
}

void TyaUrlParser::AppendTagLink(QStringView ALink) {
  ALink = ALink.trimmed();
  if (!IsPlaceholder(ALink))
    FGetUrlList.append(ALink.toString());
}

void TyaUrlParser::FlushStyleText() {
  if (FStyleText.isEmpty())
    return;
  ForEachCssUrl(FStyleText, [this](QStringView ALink) {
    if (!IsPlaceholder(ALink))
      AddLink(ALink, {});
  });
  FStyleText.resize(0);
}

void TyaUrlParser::ResetElement() {
  FAttrName.resize(0);
  FTitle.clear();
  FUrl.clear();
  FGetUrlList.clear();
  FTagHref.clear();
  FPendingLink.resize(0);
  FTagFlags = 0;
}

void TyaUrlParser::AppendValuePiece(QStringView APiece) {
  AppendDecoded(FValue, APiece);
  FHasValue = true;
}

void TyaUrlParser::DoElementStart(THtmlReader *AReader) {
  FlushStyleText();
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
  else if (IsUrlAttribute())
    FValueKind = vkLink;
  else
    FValueKind = FExtendedLinks ? ExtendedValueKind() : vkNone;
}

void TyaUrlParser::DoEntityReference(THtmlReader *AReader) {
  const QStringView name = AReader->nodeName();
  if (FValueKind == vkNone) {
    // A style sheet is raw text: what the reader took for references is put back as written.
    if (FExtendedLinks && FAttrName.isEmpty() && InStyle()) {
      if (SameName(name, u"lt") || SameName(name, u"amp"))
        FStyleText.append(SameName(name, u"lt") ? u'<' : u'&');
      else
        FStyleText.append(u'&').append(name).append(u';');
    }
    return;
  }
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
    // The extended search also drops the inline placeholder that a lazy page puts in src.
    if (!FUrl.isEmpty() && !(FExtendedLinks && IsInlineData(FUrl)))
      FGetUrlList.append(FUrl);
    if (SameName(FElementName, u"a") && SameName(FAttrName, u"href"))
      FTagHref = FUrl;
  } else if (FHasValue && FValueKind != vkNone) {
    FinishExtendedValue();
  }
  // Browsers resolve against the first base element that has an href, even an empty one.
  if (!FBaseSeen && SameName(FElementName, u"base") && SameName(FAttrName, u"href")) {
    FBaseSeen = true;
    FBaseHref = FHasValue ? FValue.trimmed() : QString();
  }
  FAttrName.resize(0);
  FValueKind = vkNone;
}

void TyaUrlParser::DoElementEnd(THtmlReader *) {
  if ((FTagFlags & tfImageMeta) || (FTagFlags & (tfPreload | tfAsImage)) == (tfPreload | tfAsImage))
    AppendTagLink(FPendingLink);
  for (const QString &link : std::as_const(FGetUrlList)) {
    FUrl = link;
    AddLink(link, FTitle);
  }
  if (SameName(FElementName, u"a"))
    FAnchorHref = CleanLink(FTagHref);
  else if (!FAnchorHref.isEmpty() && IsOneOf(FElementName, {u"img", u"source"}))
    for (const QString &link : std::as_const(FGetUrlList)) {
      const QString cleaned = CleanLink(link);
      if (!cleaned.isEmpty() && cleaned.compare(FAnchorHref, Qt::CaseInsensitive) != 0)
        FEnclosingLinks.insert(cleaned.toCaseFolded(), FAnchorHref);
    }
  ResetElement();
}

void TyaUrlParser::DoComment(THtmlReader *AReader) {
  // Old pages hide their style sheets from ancient browsers inside a comment.
  if (FExtendedLinks && InStyle())
    FStyleText.append(AReader->nodeValue());
}

void TyaUrlParser::DoEndElement(THtmlReader *AReader) {
  if (SameName(AReader->nodeName(), u"a"))
    FAnchorHref.clear();
  FlushStyleText();
  ResetElement();
  FElementName.resize(0);
}
