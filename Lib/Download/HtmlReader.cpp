/*
 * Turns an HTML string into a stream of small events by hand-written scanning. read() picks a
 * branch from FState: outside a tag it looks at the current character, inside a tag it goes on
 * with the attribute or value left open by the previous call. The Read... helpers move FPosition,
 * fill in the node fields and then raise the event, so a handler sees a finished node. A helper
 * that fails may leave FPosition anywhere; ReadTagNode and ReadEntityNode put it back, and the
 * caller then reports the lone character through ReportStray.
 */
#include "Lib/Download/HtmlReader.h"

#include <array>

namespace {

// Character classes of the lexical rules; code units above 255 belong to none of them.
enum : std::uint8_t {
  ccWhiteSpace = 1,
  ccTagNameDelim = 2,   // white space, "/", ">"
  ccAttrNameDelim = 4,  // white space, "/", "=", ">"
  ccEntityNameTerm = 8, // white space, "&", ";", "<"
};

// Characters not set here keep 0 and so belong to no class. The table is built at compile time; a
// character may carry several class bits at once.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> t{};
  for (char c : {'\t', '\n', '\r', ' '})
    t[static_cast<unsigned char>(c)] = ccWhiteSpace | ccTagNameDelim | ccAttrNameDelim | ccEntityNameTerm;
  t['/'] = ccTagNameDelim | ccAttrNameDelim;
  t['>'] = ccTagNameDelim | ccAttrNameDelim;
  t['='] = ccAttrNameDelim;
  t['&'] = ccEntityNameTerm;
  t[';'] = ccEntityNameTerm;
  t['<'] = ccEntityNameTerm;
  return t;
}
constexpr std::array<std::uint8_t, 256> CharClasses = MakeClasses();

// The range test comes first because it guards the index into the 256-entry table.
inline bool InClass(char16_t AChar, std::uint8_t AClass) { return AChar < 256 && (CharClasses[AChar] & AClass); }

inline char16_t UpperAscii(char16_t AChar) { return AChar >= u'a' && AChar <= u'z' ? AChar - 32 : AChar; }

constexpr int ntNone = 0, ntElement = 1, ntAttribute = 2, ntText = 3, ntCData = 4, ntEntityRef = 5, ntComment = 8,
              ntEndElement = 255;

// Indexed by TSkipPattern, so the order here must match that enum.
constexpr QStringView SkipPatterns[] = {u">", u"-->", u"]]>", u"\"", u"'"};

} // namespace

bool ReadCharRefBody(QStringView AText, qsizetype &APos, char16_t &AValue) {
  const qsizetype len = AText.size();
  if (APos >= len)
    return false;
  // Example: "x41;" switches to base 16 and gives 4, then 4 * 16 + 1 = 65, the letter "A".
  unsigned base = 10;
  if (AText[APos] == u'x' || AText[APos] == u'X') {
    base = 16;
    ++APos;
  }
  char16_t value = 0;
  for (; APos < len; ++APos) {
    const char16_t c = AText[APos].unicode();
    unsigned digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      break;
    // Cutting to 16 bits at every step keeps long digit runs from overflowing the arithmetic; the
    // value wraps instead. "65537" goes 6, 65, 655, 6553 and then 1.
    value = static_cast<char16_t>(value * base + digit);
  }
  if (APos >= len || AText[APos] != u';')
    return false;
  ++APos;
  AValue = value;
  return true;
}

THtmlReader::THtmlReader() { SetHtmlStr(QString()); }

void THtmlReader::SetHtmlStr(const QString &AValue) {
  FHtmlStr = AValue;
  // FText points into the reader's own copy, so it must be taken after the assignment and again
  // whenever FHtmlStr changes.
  FText = reinterpret_cast<const char16_t *>(FHtmlStr.utf16());
  FHtmlLen = FHtmlStr.size();
  FPosition = 0;
  // One past the length is greater than any position reached, so the first search for each pattern
  // really runs.
  for (qsizetype &failed : FSkipFailedFrom)
    failed = FHtmlLen + 1;
}

// For <a href="x"> five calls raise, in order: element start "a", attribute start "href", text
// "x", attribute end, element end. A tag cut off by the end of the document gets no closing events
// once the end has been reached, because the end test comes before the state is looked at.
bool THtmlReader::read() {
  FNodeType = ntNone;
  FName = FPrefix = FLocalName = FNodeValue = FPublicID = FSystemID = QStringView();
  FIsEmptyElement = false;
  if (AtEnd())
    return false;
  switch (FState) {
  case rsBeforeValue:
  case rsInValue:
  case rsInQuotedValue:
    // False means the value has no further piece, or that the attribute has no value at all; both
    // finish the attribute below.
    if (ReadValueNode())
      return true;
    if (FState == rsInQuotedValue && !AtEnd())
      ++FPosition; // the closing quote
    FNodeType = ntAttribute;
    Raise(FOnAttributeEnd);
    FState = rsBeforeAttr;
    return true;
  case rsBeforeAttr:
    // No attribute name at this point means the tag is ending, so the tail is read in the same
    // call.
    if (!ReadAttrNode()) {
      ReadElementTail();
      FState = rsInitial;
    }
    return true;
  case rsInitial:
    break;
  }
  if (Current() == u'<') {
    // The failed attempt has restored FPosition, so just the "<" is consumed and what follows is
    // read afresh. In "a < b" the result is text "a ", reference "lt", text " b".
    if (!ReadTagNode()) {
      ++FPosition;
      ReportStray(u"lt");
    }
  } else if (Current() == u'&') {
    if (!ReadEntityNode()) {
      ++FPosition;
      ReportStray(u"amp");
    }
  } else {
    ReadTextNode();
  }
  return true;
}

// A "<" or "&" that starts no well-formed markup is reported as a reference of its own.
void THtmlReader::ReportStray(QStringView AName) {
  FNodeType = ntEntityRef;
  SetNodeName(AName);
  Raise(FOnEntityReference);
}

void THtmlReader::SkipWhiteSpace() {
  while (!AtEnd() && InClass(Current(), ccWhiteSpace))
    ++FPosition;
}

// Stops in front of the delimiter without consuming it. The result is empty when a delimiter or
// the end comes first, which callers use as their "no name" test.
QStringView THtmlReader::GetToken(std::uint8_t ASet) {
  const qsizetype start = FPosition;
  while (!AtEnd() && !InClass(Current(), ASet))
    ++FPosition;
  return QStringView(FText + start, FPosition - start);
}

bool THtmlReader::MatchText(QStringView AText, bool AIgnoreCase) const {
  // Checked first so that the loop cannot read past the end of the document.
  if (FHtmlLen - FPosition < AText.size())
    return false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char16_t a = FText[FPosition + i];
    const char16_t b = AText[i].unicode();
    if (a != b && (!AIgnoreCase || UpperAscii(a) != UpperAscii(b)))
      return false;
  }
  return true;
}

// A failed search proves the pattern is absent from there to the end, so later searches from
// at or past that point fail at once; unterminated markup repeated through a page stays linear.
bool THtmlReader::SkipTo(TSkipPattern APattern) {
  const QStringView pattern = SkipPatterns[APattern];
  if (FPosition < FSkipFailedFrom[APattern]) {
    const qsizetype found = QStringView(FText, FHtmlLen).indexOf(pattern, FPosition);
    if (found >= 0) {
      FPosition = found + pattern.size();
      return true;
    }
    FSkipFailedFrom[APattern] = FPosition;
  }
  // Callers that need the pattern rewind from here; ReadElementTail does not, so an unclosed tag
  // swallows the rest of the document.
  FPosition = FHtmlLen;
  return false;
}

void THtmlReader::SetNodeName(QStringView AName) {
  FName = AName;
  // Splits at the first colon: "a:b:c" gives prefix "a" and local name "b:c".
  const qsizetype colon = AName.indexOf(u':');
  if (colon < 0) {
    FPrefix = QStringView();
    FLocalName = AName;
  } else {
    FPrefix = AName.left(colon);
    FLocalName = AName.mid(colon + 1);
  }
}

// Lower-cases A-Z only; a name without capitals is used in place.
QStringView THtmlReader::LowerCase(QStringView AName) {
  qsizetype i = 0;
  while (i < AName.size() && !(AName[i] >= u'A' && AName[i] <= u'Z'))
    ++i;
  if (i == AName.size())
    return AName;
  // The buffer is reused, so a name returned from it lasts until the next name with capitals.
  // AName must not itself be a view of FNameBuf.
  FNameBuf.resize(AName.size());
  char16_t *out = reinterpret_cast<char16_t *>(FNameBuf.data());
  for (i = 0; i < AName.size(); ++i) {
    const char16_t c = AName[i].unicode();
    out[i] = c >= u'A' && c <= u'Z' ? c + 32 : c;
  }
  return QStringView(FNameBuf);
}

void THtmlReader::ReadTextNode() {
  const qsizetype start = FPosition;
  // read() has already ruled out "<" at the start, so the search can begin one further on and the
  // node holds at least one character.
  const qsizetype next = QStringView(FText, FHtmlLen).indexOf(u'<', start + 1);
  FPosition = next < 0 ? FHtmlLen : next;
  FNodeType = ntText;
  FNodeValue = QStringView(FText + start, FPosition - start);
  Raise(FOnTextNode);
}

bool THtmlReader::ReadTagNode() {
  const qsizetype start = FPosition;
  ++FPosition;
  bool ok = false;
  if (!AtEnd()) {
    if (Current() == u'/')
      ok = ReadEndElementNode();
    else if (Current() == u'!')
      ok = ReadSpecialNode();
    else
      ok = ReadElementNode();
  }
  // Undoes whatever the helpers skipped, including a failed SkipTo that ran to the end. FState
  // needs no undoing, since ReadElementNode changes it only once it is sure to succeed.
  if (!ok)
    FPosition = start;
  return ok;
}

bool THtmlReader::ReadElementNode() {
  // A tag name needs at least one character after it.
  if (FPosition >= FHtmlLen - 1)
    return false;
  const QStringView name = GetToken(ccTagNameDelim);
  if (name.isEmpty())
    return false;
  FNodeType = ntElement;
  SetNodeName(LowerCase(name));
  FState = rsBeforeAttr;
  Raise(FOnElementStart);
  return true;
}

bool THtmlReader::ReadEndElementNode() {
  ++FPosition;
  if (AtEnd())
    return false;
  const QStringView name = GetToken(ccTagNameDelim);
  // Anything between the name and ">" is dropped. Without a name, as in "</>", or without a ">",
  // the "<" becomes a stray.
  if (name.isEmpty() || !SkipTo(spTagEnd))
    return false;
  FNodeType = ntEndElement;
  SetNodeName(LowerCase(name));
  Raise(FOnEndElement);
  return true;
}

bool THtmlReader::ReadAttrNode() {
  SkipWhiteSpace();
  const QStringView name = GetToken(ccAttrNameDelim);
  if (name.isEmpty())
    return false;
  SetNodeName(LowerCase(name));
  Raise(FOnAttributeStart);
  FState = rsBeforeValue;
  FQuotation = 0;
  return true;
}

void THtmlReader::ReadElementTail() {
  SkipWhiteSpace();
  if (!AtEnd() && Current() == u'/') {
    FIsEmptyElement = true;
    ++FPosition;
  }
  // Whatever else stands before the ">" is skipped unread.
  SkipTo(spTagEnd);
  FNodeType = ntElement;
  Raise(FOnElementEnd);
}

bool THtmlReader::ReadValueNode() {
  // Runs once per attribute, to get past "=" and an opening quote. Later calls arrive in one of
  // the two in-value states and go straight to the next piece.
  if (FState == rsBeforeValue) {
    SkipWhiteSpace();
    if (AtEnd() || Current() != u'=')
      return false;
    ++FPosition;
    SkipWhiteSpace();
    if (AtEnd())
      return false;
    if (Current() == u'"' || Current() == u'\'') {
      FQuotation = Current();
      ++FPosition;
      FState = rsInQuotedValue;
    } else {
      FState = rsInValue;
    }
  }
  if (AtEnd())
    return false;
  if (Current() != u'&')
    return ReadValueText();
  if (!ReadEntityNode()) {
    ++FPosition;
    ReportStray(u"amp");
  }
  return true;
}

// A quoted value ends only at its quote. An unquoted value ends at white space or ">", as
// browsers read it; a "/" right before the ">" marks the tag as empty and is left to the tail.
bool THtmlReader::ReadValueText() {
  const qsizetype start = FPosition;
  if (FState == rsInQuotedValue) {
    // Without a closing quote the rest of the document becomes the value.
    const qsizetype end = QStringView(FText, FHtmlLen).indexOf(QChar(FQuotation), start);
    FPosition = end < 0 ? FHtmlLen : end;
  } else {
    while (!AtEnd()) {
      const char16_t c = Current();
      // In "href=a/b/>" the first "/" stays in the value, giving "a/b", and the second is left for
      // ReadElementTail.
      if (InClass(c, ccWhiteSpace) || c == u'>' ||
          (c == u'/' && FPosition + 1 < FHtmlLen && FText[FPosition + 1] == u'>'))
        break;
      ++FPosition;
    }
  }
  // Nothing left before the terminator: the value is empty or has been read completely. read()
  // takes this as the end of the attribute.
  if (FPosition == start)
    return false;
  FNodeType = ntText;
  FNodeValue = QStringView(FText + start, FPosition - start);
  Raise(FOnTextNode);
  return true;
}

bool THtmlReader::ReadEntityNode() {
  const qsizetype start = FPosition;
  ++FPosition;
  bool ok = false;
  if (!AtEnd()) {
    if (Current() == u'#') {
      ++FPosition;
      ok = ReadCharRef();
    } else {
      ok = ReadNamedEntity();
    }
  }
  if (ok)
    FNodeType = ntEntityRef;
  else
    FPosition = start;
  return ok;
}

bool THtmlReader::ReadCharRef() {
  if (!ReadCharRefBody(QStringView(FText, FHtmlLen), FPosition, FCharRef))
    return false;
  FNodeType = ntText;
  // The view needs storage that outlives this call, hence the member instead of a local variable.
  FNodeValue = QStringView(&FCharRef, 1);
  Raise(FOnTextNode);
  return true;
}

bool THtmlReader::ReadNamedEntity() {
  const QStringView name = GetToken(ccEntityNameTerm);
  // The name must be closed by ";" directly. In "&b c" the scan stops at the space, so the "&" is
  // reported as a stray and "b c" is read next as text.
  if (AtEnd() || Current() != u';')
    return false;
  FNodeType = ntEntityRef;
  SetNodeName(name);
  ++FPosition;
  Raise(FOnEntityReference);
  return true;
}

bool THtmlReader::ReadSpecialNode() {
  ++FPosition;
  if (AtEnd())
    return false;
  // Other declarations fall through to false, so their "<" is reported as a stray and the rest is
  // read as text.
  if (MatchText(u"DOCTYPE", true))
    return ReadDocType();
  if (MatchText(u"[CDATA[", false))
    return ReadEnclosedNode(7, spCDataEnd, ntCData, FOnCDataSection);
  if (MatchText(u"--", false))
    return ReadEnclosedNode(2, spCommentEnd, ntComment, FOnComment);
  return false;
}

// A CDATA section or a comment: the text between the opening of AOpenLength characters and the
// closing pattern.
bool THtmlReader::ReadEnclosedNode(qsizetype AOpenLength, TSkipPattern AClose, int ANodeType,
                                   const TNotifyEvent &AEvent) {
  // The opening is passed before the search, so its dashes cannot also count as part of the
  // closing pattern.
  FPosition += AOpenLength;
  const qsizetype start = FPosition;
  if (!SkipTo(AClose))
    return false;
  FNodeType = ANodeType;
  // SkipTo stands behind the closing pattern, so its length is taken off. For "<!--ab-->" at
  // position 0, start is 4 and FPosition 9, and 9 - 3 - 4 leaves the two characters "ab".
  FNodeValue = QStringView(FText + start, FPosition - SkipPatterns[AClose].size() - start);
  Raise(AEvent);
  return true;
}

// A declaration is consumed without an event. The short form that names only the root element
// (no quoted identifier after the keyword) is read up to its ">" as well.
bool THtmlReader::ReadDocType() {
  FPosition += 7;
  SkipWhiteSpace();
  const QStringView name = GetToken(ccTagNameDelim);
  if (name.isEmpty())
    return false;
  SetNodeName(name);
  SkipWhiteSpace();
  GetToken(ccTagNameDelim);
  SkipWhiteSpace();
  if (!AtEnd() && (Current() == u'"' || Current() == u'\'')) {
    if (!ReadQuotedValue(FPublicID))
      return false;
    SkipWhiteSpace();
    if (!AtEnd() && Current() == u'"' && !ReadQuotedValue(FSystemID))
      return false;
  }
  // Success leaves the node type at ntNone, as reset by read(), while the name and identifiers
  // stay readable. With no ">" the whole declaration is given up.
  return SkipTo(spTagEnd);
}

// Must be called with an opening quote as the current character. AValue is assigned only when the
// matching quote is found, and excludes both quotes.
bool THtmlReader::ReadQuotedValue(QStringView &AValue) {
  const TSkipPattern quote = Current() == u'"' ? spDoubleQuote : spSingleQuote;
  ++FPosition;
  const qsizetype start = FPosition;
  if (!SkipTo(quote))
    return false;
  AValue = QStringView(FText + start, FPosition - 1 - start);
  return true;
}
