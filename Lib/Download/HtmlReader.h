#pragma once
// Forgiving single-pass pull tokenizer for HTML text. Each read() consumes the next piece of the
// document, sets the node properties and raises at most one event; it never builds a tree and
// never rejects input: markup that is not well formed degrades into text and "lt"/"amp" entity
// references. The link extractor (yUrl) drives it over a whole page.
// One reader serves one document in one thread. The text properties are views into the document
// (or into the reader's own buffers) and stay valid until the next read() or SetHtmlStr().

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>

enum TReaderState : std::uint8_t { rsInitial, rsBeforeAttr, rsBeforeValue, rsInValue, rsInQuotedValue };

// Reads the body of a numeric character reference from AText, starting just after "&#": an
// optional "x"/"X" for hexadecimal, the digits, then ";". The value is kept to 16 bits, no digits
// give 0. On success AValue holds the character and APos stands after ";"; on failure (no ";"
// where the digits end) APos is left anywhere inside the reference.
bool ReadCharRefBody(QStringView AText, qsizetype &APos, char16_t &AValue);

class THtmlReader {
public:
  // Raised in the reading thread, after the node's properties are set.
  using TNotifyEvent = std::function<void(THtmlReader *ASender)>;

  THtmlReader();
  THtmlReader(const THtmlReader &) = delete;
  THtmlReader &operator=(const THtmlReader &) = delete;

  // Sets the document and moves to its start; the state is kept.
  void SetHtmlStr(const QString &AValue);
  // Reads the next node; false only when the document was already read to its end.
  bool read();

  // Node types (DOM numbers where one exists): 0 nothing reported, 1 start tag name or start tag
  // end, 2 attribute end, 3 text (also a value piece or a decoded character reference),
  // 4 CDATA section, 5 entity reference, 8 comment, 255 end tag.
  int nodeType() const { return FNodeType; }
  // prefix + ":" + localName when there is a prefix, else localName.
  QStringView nodeName() const { return FName; }
  QStringView prefix() const { return FPrefix; }
  QStringView localName() const { return FLocalName; }
  QStringView nodeValue() const { return FNodeValue; }
  QStringView publicID() const { return FPublicID; }
  QStringView systemID() const { return FSystemID; }
  bool isEmptyElement() const { return FIsEmptyElement; }
  TReaderState state() const { return FState; }
  // 1-based; past the end when greater than the document's length.
  qsizetype position() const { return FPosition + 1; }

  void SetOnElementStart(TNotifyEvent AValue) { FOnElementStart = std::move(AValue); }
  void SetOnElementEnd(TNotifyEvent AValue) { FOnElementEnd = std::move(AValue); }
  void SetOnEndElement(TNotifyEvent AValue) { FOnEndElement = std::move(AValue); }
  void SetOnAttributeStart(TNotifyEvent AValue) { FOnAttributeStart = std::move(AValue); }
  void SetOnAttributeEnd(TNotifyEvent AValue) { FOnAttributeEnd = std::move(AValue); }
  void SetOnTextNode(TNotifyEvent AValue) { FOnTextNode = std::move(AValue); }
  void SetOnEntityReference(TNotifyEvent AValue) { FOnEntityReference = std::move(AValue); }
  void SetOnCDataSection(TNotifyEvent AValue) { FOnCDataSection = std::move(AValue); }
  void SetOnComment(TNotifyEvent AValue) { FOnComment = std::move(AValue); }

private:
  // Closing patterns searched by SkipTo; each remembers where a search for it last failed.
  enum TSkipPattern : std::uint8_t { spTagEnd, spCommentEnd, spCDataEnd, spDoubleQuote, spSingleQuote, spCount };

  bool AtEnd() const { return FPosition >= FHtmlLen; }
  char16_t Current() const { return FText[FPosition]; }
  void Raise(const TNotifyEvent &AEvent) {
    if (AEvent)
      AEvent(this);
  }

  void SkipWhiteSpace();
  QStringView GetToken(std::uint8_t ASet);
  bool MatchText(QStringView AText, bool AIgnoreCase) const;
  bool SkipTo(TSkipPattern APattern);
  void SetNodeName(QStringView AName);
  QStringView LowerCase(QStringView AName);
  void ReportStray(QStringView AName);

  void ReadTextNode();
  bool ReadTagNode();
  bool ReadElementNode();
  bool ReadEndElementNode();
  bool ReadAttrNode();
  void ReadElementTail();
  bool ReadValueNode();
  bool ReadValueText();
  bool ReadEntityNode();
  bool ReadCharRef();
  bool ReadNamedEntity();
  bool ReadSpecialNode();
  bool ReadEnclosedNode(qsizetype AOpenLength, TSkipPattern AClose, int ANodeType, const TNotifyEvent &AEvent);
  bool ReadDocType();
  bool ReadQuotedValue(QStringView &AValue);

  QString FHtmlStr;
  const char16_t *FText = nullptr;
  qsizetype FHtmlLen = 0;
  qsizetype FPosition = 0; // 0-based here; position() reports it 1-based
  int FNodeType = 0;
  QStringView FName, FPrefix, FLocalName, FNodeValue, FPublicID, FSystemID;
  bool FIsEmptyElement = false;
  TReaderState FState = rsInitial;
  char16_t FQuotation = 0;
  char16_t FCharRef = 0; // the character of the last decoded reference (FNodeValue views it)
  QString FNameBuf;      // a lower-cased name (FName views it when the source had capitals)
  qsizetype FSkipFailedFrom[spCount];

  TNotifyEvent FOnElementStart, FOnElementEnd, FOnEndElement, FOnAttributeStart, FOnAttributeEnd;
  TNotifyEvent FOnTextNode, FOnEntityReference, FOnCDataSection, FOnComment;
};
