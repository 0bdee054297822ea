/*
 * Keeps an XML-like file as a tree in which marked subtrees can stay on disk and come back on
 * demand. Loading runs from the document to the reader, which builds the tree recursively and can
 * reduce a marked subtree to a stream position. Saving walks the tree through the writer, which
 * reads such subtrees back just while it writes them. Those positions count only in the document's
 * one backing stream, so it must stay open as long as an element depends on it. The header is read
 * before the root element because it settles how text is decoded.
 */
#include "Lib/core/yXML.h"

#include "Lib/platform/yAtomicFile.h"
#include "Lib/platform/yFileLock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cctype>

namespace {
// Size of one read step and the fill level beyond which the writer flushes. It does not limit the
// length of a tag or line, since both buffers grow.
constexpr int cBufferSize = 4096;
// Deeper nesting is taken for a broken file: the reader recurses once per level.
constexpr int cMaxDepth = 1000;
const QString cUnloadedMark = QStringLiteral("ld=\"0\"");

QString FromAnsi(const QByteArray &ABytes) { return QString::fromLocal8Bit(ABytes); }
QByteArray ToAnsi(const QString &AText) { return AText.toLocal8Bit(); }

// Takes what stands between "&#" and ";": "65", "x41" and "$41" all give 65. No digits at all, a
// number too large for uint and a code above 0x10FFFF throw.
char32_t ParseCharRef(const QString &ANumber) {
  bool ok = false;
  uint code = 0;
  const bool hex = ANumber.startsWith(QLatin1Char('x'), Qt::CaseInsensitive) || ANumber.startsWith(QLatin1Char('$'));
  const QString digits = hex ? ANumber.mid(1) : ANumber;
  // toUInt alone would accept signs and blanks.
  bool plain = !digits.isEmpty();
  for (QChar c : digits)
    plain = plain && (hex ? isxdigit(c.unicode()) != 0 && c.unicode() < 128 : c.isDigit() && c.unicode() < 128);
  if (plain)
    code = digits.toUInt(&ok, hex ? 16 : 10);
  if (!ok || code > 0x10FFFF)
    throw std::invalid_argument("'" + ANumber.toStdString() + "' is not a valid integer value");
  return code;
}

// Position of the ld="0" marker as an attribute of AText, -1 when absent.
int FindUnloadedMark(const QString &AText) {
  // The blank put in front lets the marker match at the very start and cancels out in the result:
  // for a="1" ld="0" the pattern is found at 6 of the padded text, which is where ld begins in
  // AText.
  return (QLatin1Char(' ') + AText).indexOf(QLatin1Char(' ') + cUnloadedMark, 0, Qt::CaseInsensitive);
}

// One separator goes with the marker: the space before it, or the one behind it when the marker
// comes first. For a="1" ld="0" p is 6, and removing 7 characters from 5 on leaves a="1".
void RemoveUnloadedMark(QString &AText) {
  const int p = FindUnloadedMark(AText);
  if (p < 0)
    return;
  if (p > 0)
    AText.remove(p - 1, cUnloadedMark.size() + 1);
  else
    AText.remove(0, cUnloadedMark.size() + (AText.size() > cUnloadedMark.size() ? 1 : 0));
}

// Brings an unloaded element back from AStream; the attribute text in memory wins over the
// stored one.
void ReadBack(QIODevice *AStream, TyaXMLItem *AItem) {
  // Reading overwrites the text, so it is put aside: SetProp may have changed it since the element
  // was unloaded.
  const QString text = AItem->Text();
  const qint64 offset = AItem->Offset();
  {
    TyaXMLReader reader(AStream);
    reader.SetPosition(offset);
    // Children are appended, so AItem must have none here. Marked elements further down stay
    // unloaded, with positions in this same stream. FLoaded is left alone: LoadItem sets it,
    // WriteItem wants it unchanged.
    reader.ReadRootItem(AItem, false);
  }
  AItem->SetText(text);
  AItem->SetOffset(offset);
}

QString FileError(const char *AWhat, const QString &AFileName, const QString &AReason) {
  // One arg call with all three values replaces them in a single pass, so a "%1" inside a file
  // name is not expanded.
  return QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(AWhat), QDir::toNativeSeparators(AFileName), AReason);
}
} // namespace

TyaInvalidXMLException::TyaInvalidXMLException() : std::runtime_error("Invalid file format") {}

TyaXMLFileException::TyaXMLFileException(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}

QString EncodeXMLText(const QString &AText) {
  static const QString quot = QStringLiteral("&quot;");
  QString result;
  result.reserve(AText.size());
  for (int i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    if (c == QLatin1Char('&') && QStringView(AText).mid(i).startsWith(quot)) {
      result += QStringLiteral("&#34;");
      // Five here and one from the loop pass the six characters of the entity.
      i += quot.size() - 1;
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('"') || c == QLatin1Char('&') ||
               c == QLatin1Char('<') || c == QLatin1Char('>')) {
      // Left raw, these would mean something to the reader: a quote ends the value in GetProp, ">"
      // ends the tag, "<" inside a tag is an error, "&" starts a reference and PeekValue drops
      // line breaks. "<" becomes "&#60;".
      result += QStringLiteral("&#%1;").arg(c.unicode());
    } else {
      result += c;
    }
  }
  return result;
}

// Works in one pass and does not look again at what a reference yields, so "&#38;lt;" gives "&lt;"
// and not "<". An "&" that starts nothing known is copied as it is.
QString DecodeXMLText(const QString &AText) {
  static const struct {
    QString Entity;
    QChar Char;
  } named[] = {{QStringLiteral("&quot;"), QLatin1Char('"')},
               {QStringLiteral("&amp;"), QLatin1Char('&')},
               {QStringLiteral("&lt;"), QLatin1Char('<')},
               {QStringLiteral("&gt;"), QLatin1Char('>')}};
  QString result;
  result.reserve(AText.size());
  int i = 0;
  while (i < AText.size()) {
    if (AText.at(i) != QLatin1Char('&')) {
      result += AText.at(i++);
      continue;
    }
    const QStringView rest = QStringView(AText).mid(i);
    if (rest.startsWith(QLatin1String("&#"))) {
      const int semicolon = AText.indexOf(QLatin1Char(';'), i + 2);
      if (semicolon < 0) {
        // With no semicolon ahead no named entity can follow either, so the remainder is copied in
        // one go.
        result += rest;
        break;
      }
      // For "&#x41;" at i = 0 the semicolon is at 5, so the three characters "x41" from 2 on are
      // passed.
      const char32_t code = ParseCharRef(AText.mid(i + 2, semicolon - i - 2));
      result += QString::fromUcs4(&code, 1);
      i = semicolon + 1;
      continue;
    }
    bool matched = false;
    for (const auto &entry : named) {
      if (rest.startsWith(entry.Entity)) {
        result += entry.Char;
        i += entry.Entity.size();
        matched = true;
        break;
      }
    }
    if (!matched)
      result += AText.at(i++);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TyaXMLItem

TyaXMLItem::TyaXMLItem() = default;

TyaXMLItem::~TyaXMLItem() {
  Clear();
  if (FParent)
    FParent->FItems.removeOne(this);
}

void TyaXMLItem::Clear() {
  while (!FItems.isEmpty()) {
    TyaXMLItem *child = FItems.takeLast();
    // Without this the child's destructor would search this list for itself, though it has already
    // been taken out.
    child->FParent = nullptr;
    delete child;
  }
  // Name, text, value and offset stay, which is what ReadBack needs to restore the children later.
  if (FUnloadable)
    FLoaded = false;
}

TyaXMLItem *TyaXMLItem::Add() {
  auto *item = new TyaXMLItem;
  AddItem(item);
  return item;
}

void TyaXMLItem::AddItem(TyaXMLItem *AItem) {
  // An element already in this list simply moves to its end. AItem must not be this element or one
  // of its ancestors, or the parent chain would become a ring and Root would not return.
  if (AItem->FParent)
    AItem->FParent->FItems.removeOne(AItem);
  AItem->FParent = this;
  FItems.append(AItem);
}

void TyaXMLItem::InsertItem(int AIndex, TyaXMLItem *AItem) {
  AddItem(AItem);
  // The index is clamped and counts in the list after AItem has left its old place. With three
  // other children, -1 gives 0 and 10 gives 3.
  FItems.move(FItems.size() - 1, qBound(0, AIndex, FItems.size() - 1));
}

int TyaXMLItem::Find(const QString &AName) const {
  for (int i = 0; i < FItems.size(); ++i)
    if (FItems.at(i)->FName.compare(AName, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

TyaXMLItem *TyaXMLItem::FindItem(const QString &AName) {
  const int i = Find(AName);
  if (i >= 0)
    return FItems.at(i);
  TyaXMLItem *item = Add();
  item->FName = AName;
  return item;
}

int TyaXMLItem::IndexOf(const TyaXMLItem *AItem) const { return FItems.indexOf(const_cast<TyaXMLItem *>(AItem)); }

TyaXMLItem *TyaXMLItem::Root() {
  TyaXMLItem *item = this;
  while (item->FParent)
    item = item->FParent;
  return item;
}

qint64 TyaXMLItem::Offset() const { return (qint64(FHiOffset) << 32) + FLoOffset; }

void TyaXMLItem::SetOffset(qint64 AValue) {
  // The position is split into 8 high and 32 low bits: 0x100000010 is kept as 1 and 0x10, and
  // Offset joins them again.
  FHiOffset = quint8(AValue >> 32);
  FLoOffset = quint32(AValue);
}

int TyaXMLItem::FindProp(const QString &AName) const {
  // The leading space keeps "Name" from matching the tail of "DisplayName". Searching without
  // regard to case (rather than upper-casing copies) keeps positions valid for every letter.
  const QString pattern = QLatin1Char(' ') + AName + QStringLiteral("=\"");
  // The blank in front of FText also shifts the match by one, so the result is where the name
  // itself begins in FText.
  return (QLatin1Char(' ') + FText).indexOf(pattern, 0, Qt::CaseInsensitive);
}

// An absent attribute and an empty one both read as empty text; PropExists tells them apart.
QString TyaXMLItem::GetProp(const QString &AName) const {
  const int pos = FindProp(AName);
  if (pos < 0)
    return QString();
  // Skips the name, "=" and the opening quote: for b in a="1" b="2" pos is 6 and the value starts
  // at 9. The first raw quote from there ends it, since quotes within a value are stored escaped.
  const int start = pos + AName.size() + 2;
  int end = FText.indexOf(QLatin1Char('"'), start);
  if (end < 0)
    end = FText.size();
  return DecodeXMLText(FText.mid(start, end - start));
}

void TyaXMLItem::SetProp(const QString &AName, const QString &AValue) {
  int pos = FindProp(AName);
  if (pos >= 0) {
    const int close = FText.indexOf(QLatin1Char('"'), pos + AName.size() + 2);
    // The old pair is cut out and the new one goes in at the same place, so the order of
    // attributes is kept. If the closing quote is absent, everything from the name on is replaced.
    FText.remove(pos, (close < 0 ? FText.size() : close + 1) - pos);
  } else {
    pos = FText.size();
  }
  QString pair = AName + QStringLiteral("=\"") + EncodeXMLText(AValue) + QLatin1Char('"');
  // A new pair at the end needs a separator; a replaced one still has the space that stood before
  // it.
  if (pos > 0 && FText.at(pos - 1) != QLatin1Char(' '))
    pair.prepend(QLatin1Char(' '));
  FText.insert(pos, pair);
}

bool TyaXMLItem::PropExists(const QString &AIndex) const { return FindProp(AIndex) >= 0; }

void TyaXMLItem::DeleteProp(const QString &AIndex) {
  const int pos = FindProp(AIndex);
  if (pos < 0)
    return;
  // Emptying the value first gives the pair a known length: name, "=" and two quotes, plus one for
  // the separator. Deleting a from a="1" b="2" passes through a="" b="2" and removes 5 characters.
  // After the last pair is deleted the space before it stays; SetProp and WriteItemTag then add no
  // second one.
  SetProp(AIndex, QString());
  // The emptied pair and the separator behind it.
  FText.remove(pos, AIndex.size() + 4);
}

// ---------------------------------------------------------------------------------------------
// TyaXMLReader

TyaXMLReader::TyaXMLReader(QIODevice *AStream) : FPosition(AStream->pos()), FSize(AStream->size()), FStream(AStream) {
  FBuffer.reserve(cBufferSize);
}

// The buffer reads ahead of what has been consumed, so the stream has to be moved back.
TyaXMLReader::~TyaXMLReader() { FStream->seek(FPosition); }

void TyaXMLReader::RaiseException() { throw TyaInvalidXMLException(); }

void TyaXMLReader::SetPosition(qint64 AOffset) {
  FStream->seek(AOffset);
  FPosition = AOffset;
  // The buffered bytes belong to the old position and must not be served after the jump.
  FBuffer.clear();
  FBufPos = 0;
}

bool TyaXMLReader::FillBuffer() {
  // Unread bytes move to the front, so an index into FBuffer held by a caller is no longer valid
  // after this call.
  if (FBufPos > 0) {
    FBuffer.remove(0, FBufPos);
    FBufPos = 0;
  }
  const qsizetype have = FBuffer.size();
  FBuffer.resize(have + cBufferSize);
  const qint64 got = FStream->read(FBuffer.data() + have, cBufferSize);
  if (got < 0) {
    FBuffer.resize(have);
    throw TyaXMLFileException(QStringLiteral("Cannot read the stream. ") + FStream->errorString());
  }
  // Cuts the buffer to what really arrived; at the end of the stream the unread bytes are still
  // there.
  FBuffer.resize(have + got);
  return got > 0;
}

bool TyaXMLReader::NextByte(char &AByte) {
  if (FBufPos >= FBuffer.size() && !FillBuffer())
    return false;
  AByte = FBuffer.at(FBufPos++);
  ++FPosition;
  return true;
}

QString TyaXMLReader::DecodeText(const QByteArray &ABytes) const {
  return FOldFormat ? FromAnsi(ABytes) : QString::fromUtf8(ABytes);
}

// The text that follows a start tag up to the next "<", without line breaks and spaces. Only
// looked at: the next tag search skips it.
QString TyaXMLReader::PeekValue() {
  QByteArray value;
  for (int i = FBufPos;; ++i) {
    if (i >= FBuffer.size()) {
      // FillBuffer shifts the data, so the distance is kept instead of the index: with FBufPos
      // 4000 and i 4096 it is 96, and reading goes on at 96. FPosition is untouched, as nothing is
      // consumed.
      const int consumed = i - FBufPos;
      if (!FillBuffer())
        break;
      i = FBufPos + consumed;
    }
    const char c = FBuffer.at(i);
    if (c == '<' || c == '\0')
      break;
    if (c != '\r' && c != '\n' && c != ' ')
      value += c;
  }
  try {
    // A bad reference in a value makes the whole file invalid. Attribute text is not decoded while
    // reading, so there the same mistake surfaces only in GetProp, as std::invalid_argument.
    return DecodeXMLText(DecodeText(value));
  } catch (const std::invalid_argument &) {
    RaiseException();
  }
}

// Skips everything up to the next tag, comments included, and splits the tag at its first space.
// An empty name means the data ended outside a tag.
TyaXMLReader::TTag TyaXMLReader::ReadTag() {
  enum { tsOutside, tsTag, tsComment } state = tsOutside;
  QByteArray tag;
  int dashes = 0;
  char c;
  for (;;) {
    if (!NextByte(c)) {
      if (state == tsTag)
        RaiseException();
      return TTag();
    }
    if (state == tsOutside) {
      if (c == '<') {
        state = tsTag;
        tag.clear();
      }
    } else if (state == tsTag) {
      if (c == '>')
        break;
      if (c == '<')
        RaiseException();
      tag += c;
      // Tested only at the third byte, so "!--" further inside a tag does not start a comment.
      if (tag.size() == 3 && tag == "!--") {
        state = tsComment;
        dashes = 0;
      }
    } else if (c == '-') {
      // Two dashes and ">" close a comment, three do not.
      dashes = dashes == 2 ? 0 : dashes + 1;
    } else if (c == '>' && dashes == 2) {
      state = tsOutside;
    } else {
      dashes = 0;
    }
  }
  if (tag.endsWith(' '))
    tag.chop(1);
  TTag result;
  const int space = tag.indexOf(' ');
  if (space >= 0) {
    // Names use the locale's code page in both formats, matching ToAnsi in the writer; only
    // attribute text and values depend on FOldFormat.
    result.Name = FromAnsi(tag.left(space));
    result.Text = DecodeText(tag.mid(space + 1));
  } else {
    result.Name = FromAnsi(tag);
    // A value is looked for only behind a tag without a space; text after a tag with attributes is
    // skipped.
    result.Value = PeekValue();
  }
  return result;
}

void TyaXMLReader::ReadHeader() {
  const TTag tag = ReadTag();
  if (!tag.Name.startsWith(QLatin1String("?xml")))
    RaiseException();
  QString version;
  const int p = tag.Text.indexOf(QLatin1String("version="));
  // Nine characters are "version=" and the opening quote; the next three are compared with 1.0.
  if (p >= 0)
    version = tag.Text.mid(p + 9, 3);
  FOldFormat = version == QLatin1String("1.0") && !tag.Text.contains(QLatin1String("standalone="));
}

void TyaXMLReader::ReadRootItem(TyaXMLItem *AItem, bool AReadChildren) {
  FReadChildren = AReadChildren;
  if (ReadItem(AItem, 0)) {
    // No element: end of data or a stray end tag.
    AItem->FName.clear();
    AItem->FText.clear();
    AItem->FValue.clear();
  }
}

// Returns true when the tag read was no element but an end tag or the end of data, which ends the
// parent's loop. In <a><b/></a> the first child call yields b, the second reads "/a" and returns
// true, and its empty item is dropped.
bool TyaXMLReader::ReadItem(TyaXMLItem *AItem, int ADepth) {
  if (ADepth > cMaxDepth)
    RaiseException();
  // Taken before the tag search, so line breaks or comments may lie between this position and the
  // "<". ReadTag skips them again on reading back.
  const qint64 start = FPosition;
  TTag tag = ReadTag();
  FLastName = tag.Name;
  AItem->FName = tag.Name;
  AItem->FText = tag.Text;
  AItem->FValue = tag.Value;
  if (tag.Name.isEmpty() || tag.Name.startsWith(QLatin1Char('/')))
    return true;
  if (tag.Name.endsWith(QLatin1Char('/'))) {
    AItem->FName.chop(1);
    return false;
  }
  if (tag.Text.endsWith(QLatin1Char('/'))) {
    AItem->FText.chop(1);
    return false;
  }
  for (;;) {
    auto child = std::make_unique<TyaXMLItem>();
    if (ReadItem(child.get(), ADepth + 1))
      break;
    AItem->AddItem(child.release());
  }
  // FLastName holds the end tag that stopped the loop. It is empty when the data ended, and
  // elements still open then count as closed.
  if (!FLastName.isEmpty() && FLastName.compare(QLatin1Char('/') + AItem->FName, Qt::CaseInsensitive) != 0)
    RaiseException();
  if (FindUnloadedMark(AItem->FText) >= 0) {
    RemoveUnloadedMark(AItem->FText);
    // The element asked for as a whole always keeps its children.
    if (!FReadChildren && ADepth > 0) {
      // Must be set before Clear, which marks the item as not loaded only if it is unloadable. The
      // children were parsed to find the end of the element and are freed here.
      AItem->FUnloadable = true;
      AItem->Clear();
      AItem->SetOffset(start);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TyaXMLWriter

TyaXMLWriter::TyaXMLWriter(QIODevice *AStream) : FStream(AStream) {}

void TyaXMLWriter::WriteHeader() {
  WriteLine(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"));
}

void TyaXMLWriter::WriteRootItem(TyaXMLItem *ARootItem) {
  WriteItem(ARootItem, 0);
  // WriteLine flushes only when the buffer is over its limit, so the last part would otherwise
  // never reach the stream.
  Flush();
}

void TyaXMLWriter::WriteItem(TyaXMLItem *AItem, int AIndent) {
  // Without a backing stream an unloaded item is written with no children.
  const bool readBack = FTempStream && AItem->Unloadable() && !AItem->Loaded();
  if (readBack)
    ReadBack(FTempStream, AItem);
  WriteItemTag(AItem, AIndent);
  const int childIndent = FAutoIndent ? AIndent + 2 : 0;
  for (int i = 0; i < AItem->Count(); ++i)
    WriteItem(AItem->Items(i), childIndent);
  if (AItem->Count() > 0)
    WriteLine(QByteArray(AIndent, ' ') + "</" + ToAnsi(AItem->Name()) + '>');
  if (readBack)
    AItem->Clear();
}

void TyaXMLWriter::WriteItemTag(TyaXMLItem *AItem, int AIndent) {
  QByteArray line = QByteArray(AIndent, ' ') + '<' + ToAnsi(AItem->Name());
  // The text goes out as it is, because SetProp has already escaped the values. An unloadable item
  // with empty text gets a single space here, and the marker follows it without another.
  if (!AItem->Text().isEmpty() || AItem->Unloadable()) {
    QByteArray text = AItem->Text().toUtf8();
    if (!text.startsWith(' '))
      text.prepend(' ');
    line += text;
    if (AItem->Unloadable())
      line += (text.endsWith(' ') ? "" : " ") + cUnloadedMark.toLatin1();
  }
  // Children take precedence: an element that has them is written without its value.
  if (AItem->Count() > 0)
    line += '>';
  else if (!AItem->Value().isEmpty())
    // Escaped, unlike attribute-free text of other writers: a raw "<" would make the file unreadable.
    line += '>' + EncodeXMLText(AItem->Value()).toUtf8() + "</" + ToAnsi(AItem->Name()) + '>';
  else
    line += "/>";
  WriteLine(line);
}

void TyaXMLWriter::WriteLine(const QByteArray &AText) {
  FBuffer += AText;
  if (FAutoIndent)
    FBuffer += "\r\n";
  if (FBuffer.size() > cBufferSize)
    Flush();
}

void TyaXMLWriter::Flush() {
  if (FBuffer.isEmpty())
    return;
  // A short write counts as a failure too.
  if (FStream->write(FBuffer) != FBuffer.size())
    throw TyaXMLFileException(QStringLiteral("Cannot write the stream. ") + FStream->errorString());
  FBuffer.clear();
}

// ---------------------------------------------------------------------------------------------
// TyaXMLDocument

TyaXMLDocument::TyaXMLDocument() : FRoot(std::make_unique<TyaXMLItem>()) {}

TyaXMLDocument::~TyaXMLDocument() { FreeTempFile(); }

void TyaXMLDocument::Clear() {
  FRoot->Clear();
  FreeTempFile();
}

// Destroying a QTemporaryFile also deletes it from disk. Elements still unloaded lose their source
// here, so callers first load them, save them or drop the tree.
void TyaXMLDocument::FreeTempFile() {
  // Closing the loaded file also lets its shared lock go.
  FTempStream.reset();
  FTempFile.clear();
  FTempFileCreated = false;
}

void TyaXMLDocument::LoadFromStream(QIODevice *AStream, bool AAllowPartialLoading) {
  // Ownership is taken before anything can throw. The reader's block ends first, because its
  // destructor still seeks in the stream.
  std::unique_ptr<QIODevice> owned(AAllowPartialLoading ? AStream : nullptr);
  FreeTempFile();
  {
    TyaXMLReader reader(AStream);
    FRoot->Clear();
    FRoot->SetOffset(0);
    reader.ReadHeader();
    FOldVersion = reader.OldFormat();
    reader.ReadRootItem(FRoot.get(), !AAllowPartialLoading);
  }
  FTempStream = std::move(owned);
}

void TyaXMLDocument::LoadFromFile(const QString &AFileName) {
  auto file = std::make_unique<QFile>(AFileName);
  // Unbuffered, as the reader has a buffer of its own.
  if (!OpenLockedFile(*file, QIODevice::ReadOnly | QIODevice::Unbuffered, yflShared))
    throw TyaXMLFileException(
        FileError("Cannot open file", AFileName,
                  file->error() == QFileDevice::NoError ? QStringLiteral("The file is locked.") : file->errorString()));
  LoadFromStream(file.release(), true);
}

void TyaXMLDocument::SaveToStream(QIODevice *AStream) {
  TyaXMLWriter writer(AStream);
  writer.SetAutoIndent(FAutoIndent);
  writer.SetTempStream(FTempStream.get());
  writer.WriteHeader();
  writer.WriteRootItem(FRoot.get());
}

void TyaXMLDocument::SaveToFile(const QString &AFileName) {
  // Exclusive lock on the file being replaced: readers of either program hold it shared while
  // they read. When this document holds that very file, its own lock is converted (flock drops
  // the shared lock while it waits, so a writer may have replaced the file meanwhile).
  std::unique_ptr<QFile> lockHolder;
  // A QTemporaryFile is a QFile as well, so the flag is needed to tell it from a loaded file.
  auto *loaded = FTempFileCreated ? nullptr : qobject_cast<QFile *>(FTempStream.get());
  const bool ownFile = loaded && IsSameFile(*loaded, AFileName);
  try {
    const QString locked = QStringLiteral("The file is locked.");
    if (ownFile && !LockFile(*loaded, yflExclusive))
      throw TyaXMLFileException(FileError("Cannot replace file", AFileName, locked));
    // Asked again after the lock was obtained: if the name now leads to another file, that one
    // must be locked too. A file that does not exist yet needs no lock.
    if (!(ownFile && IsSameFile(*loaded, AFileName)) && QFileInfo::exists(AFileName)) {
      lockHolder = std::make_unique<QFile>(AFileName);
      if (!OpenLockedFile(*lockHolder, QIODevice::ReadOnly, yflExclusive))
        throw TyaXMLFileException(FileError("Cannot replace file", AFileName, locked));
    }
    // The new file replaces the old one in one step: a reader sees the old file or the new one.
    TyaAtomicFile file(AFileName);
    if (!file.Open())
      throw TyaXMLFileException(FileNotSavedText(AFileName, file.ErrorText()));
    // Unloaded elements are read from the loaded file during this call, so it has to stay open
    // until the new one is complete.
    SaveToStream(&file.Device());
    if (!file.Commit())
      throw TyaXMLFileException(FileNotSavedText(AFileName, file.ErrorText()));
  } catch (...) {
    // The document still holds its file: hold it shared again.
    if (ownFile)
      LockFile(*loaded, yflShared);
    throw;
  }
  // Loading again gives unloaded elements their positions in the new file. It also frees all
  // children of the root, so pointers to them are invalid after a save; the root object itself
  // stays.
  FreeTempFile();
  lockHolder.reset();
  LoadFromFile(AFileName);
}

void TyaXMLDocument::CreateTempFile() {
  QString folder = FTempDir;
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    folder = QDir::tempPath();
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  // Qt replaces the six X with a unique suffix and opens the file for reading and writing, as both
  // LoadItem and UnloadItem need it.
  auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("frXXXXXX"));
  if (!file->open())
    throw TyaXMLFileException(FileError("Cannot create file", folder + QStringLiteral("fr"), file->errorString()));
  FTempFile = file->fileName();
  FTempStream = std::move(file);
  FTempFileCreated = true;
}

void TyaXMLDocument::LoadAllItems(TyaXMLItem *AItem) {
  // Comes before the loop, since the children exist only afterwards; those that are unloaded
  // themselves are loaded by the recursion.
  LoadItem(AItem);
  for (int i = 0; i < AItem->Count(); ++i)
    LoadAllItems(AItem->Items(i));
}

void TyaXMLDocument::LoadItem(TyaXMLItem *AItem) {
  if (!FTempStream || AItem->Loaded() || !AItem->Unloadable())
    return;
  ReadBack(FTempStream.get(), AItem);
  // Set only after reading succeeded, so an item whose reading throws is not taken for loaded.
  AItem->FLoaded = true;
}

void TyaXMLDocument::UnloadItem(TyaXMLItem *AItem) {
  if (!AItem->Loaded() || !AItem->Unloadable())
    return;
  if (!FTempFileCreated) {
    // Items unloaded while loading point into the loaded file: bring them all back before the
    // temporary file becomes the only backing stream.
    if (FTempStream)
      LoadAllItems(FRoot.get());
    FreeTempFile();
    CreateTempFile();
  }
  // The subtree is collected in memory first: writing it may read nested unloaded elements from
  // the very stream it is to be appended to.
  QBuffer subtree;
  subtree.open(QIODevice::WriteOnly);
  {
    TyaXMLWriter writer(&subtree);
    writer.SetTempStream(FTempStream.get());
    writer.WriteRootItem(AItem);
  }
  // Appending leaves earlier positions valid: if the file has 500 bytes and the subtree 80, this
  // item gets 500 and the next 580. Space of older copies is not reused. The seek is needed
  // because reading back moves the stream.
  const qint64 offset = FTempStream->size();
  if (!FTempStream->seek(offset) || FTempStream->write(subtree.data()) != subtree.size())
    throw TyaXMLFileException(FileError("Cannot write file", FTempFile, FTempStream->errorString()));
  // The children are freed only once their copy is written; a failed write leaves them in memory.
  AItem->Clear();
  AItem->SetOffset(offset);
}
