/*
 * Keeps the list of byte ranges already on disk and converts it to and from a checksummed text.
 * AddRange keeps the list sorted and merged, and DoneBytes and Missing rely on that order to get
 * by with one simple pass. ToText writes the fields in a fixed order, and Parse takes them back by
 * line position, applying the same range rules, so a parsed map behaves like one built by
 * AddRange. A change to the format has to be made in both.
 */
#include "Lib/Download/ySegmentMap.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QByteArray Magic = "kestrup-segment-map 1";
// More ranges than a download ever leaves behind: a count beyond it is no map of ours.
constexpr int MaxRanges = 100000;
// Every number of 18 digits fits a qint64 (its maximum has 19), so neither the conversion nor the
// small additions to positions can overflow.
constexpr int MaxNumberDigits = 18;

QByteArray Encode(const QString &AText) { return QUrl::toPercentEncoding(AText); }

// A text field as ToText writes it: percent-encoded, so no blank or line break in it.
bool Decode(const QByteArray &AField, QString &AText) {
  // These are the characters toPercentEncoding leaves or produces; a raw blank or other byte shows
  // the field was not written by Encode.
  for (const char c : AField)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '-' ||
          c == '.' || c == '_' || c == '~'))
      return false;
  AText = QUrl::fromPercentEncoding(AField);
  // Checked again after decoding, because an escape such as %0A passes the first test and becomes
  // a line break only here.
  for (const QChar c : AText)
    if (c.category() == QChar::Other_Control)
      return false;
  return true;
}

// A decimal number without sign that fits a file position.
bool ReadNumber(const QByteArray &AText, qint64 &AValue) {
  if (AText.isEmpty() || AText.size() > MaxNumberDigits)
    return false;
  for (const char c : AText)
    if (c < '0' || c > '9')
      return false;
  bool ok = false;
  AValue = AText.toLongLong(&ok);
  return ok;
}

// "KEY VALUE" (VALUE may be empty); false for another key.
bool ReadField(const QByteArray &ALine, const char *AKey, QByteArray &AValue) {
  // The blank belongs to the key, so a longer key with the same beginning does not match.
  const QByteArray key = QByteArray(AKey) + ' ';
  if (!ALine.startsWith(key))
    return false;
  AValue = ALine.mid(key.size());
  return true;
}

bool HasControlChar(const QString &AText) {
  for (const QChar c : AText)
    if (c.category() == QChar::Other_Control)
      return true;
  return false;
}

} // namespace

void TyaSegmentMap::AddRange(qint64 AStart, qint64 AEnd) {
  AStart = qMax<qint64>(0, AStart);
  // FileSize must be set before ranges are added: while it is 0, the end becomes -1 and the range
  // is dropped.
  AEnd = qMin(AEnd, FileSize - 1);
  if (AEnd < AStart)
    return;
  QList<TyaSegmentRange> merged;
  merged.reserve(FRanges.size() + 1);
  bool placed = false;
  for (const TyaSegmentRange &range : std::as_const(FRanges)) {
    // The +1 makes touching ranges merge as well. With 0-99 and 200-299 stored, adding 100-199
    // grows to 0-199 at the first range and to 0-299 at the second.
    if (range.EndPos + 1 < AStart) {
      merged.append(range);
    } else if (AEnd + 1 < range.StartPos) {
      if (!placed)
        merged.append({AStart, AEnd});
      placed = true;
      merged.append(range);
    } else {
      // Overlapping or touching: one range.
      AStart = qMin(AStart, range.StartPos);
      AEnd = qMax(AEnd, range.EndPos);
    }
  }
  // Still pending when no stored range lies beyond the new one, which includes an empty list.
  if (!placed)
    merged.append({AStart, AEnd});
  FRanges = merged;
}

qint64 TyaSegmentMap::DoneBytes() const {
  qint64 done = 0;
  for (const TyaSegmentRange &range : FRanges)
    done += range.EndPos - range.StartPos + 1;
  return done;
}

// Collects the gaps before, between and after the ranges: a file of 1000 bytes with 0-99 and
// 300-499 present gives 100-299 and 500-999.
QList<TyaSegmentRange> TyaSegmentMap::Missing() const {
  QList<TyaSegmentRange> missing;
  qint64 next = 0;
  for (const TyaSegmentRange &range : FRanges) {
    if (range.StartPos > next)
      missing.append({next, range.StartPos - 1});
    next = range.EndPos + 1;
  }
  if (next < FileSize)
    missing.append({next, FileSize - 1});
  return missing;
}

QString TyaSegmentMap::Key() const {
  // The line break keeps URL and name apart, so moving characters from one to the other changes
  // the key. Size and validators stay out: a changed file keeps its key, and SameFile tells the
  // versions apart.
  const QByteArray identity = Url.toUtf8() + '\n' + SaveName.toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24));
}

bool TyaSegmentMap::SameFile(const TyaSegmentMap &AOther) const {
  return Url == AOther.Url && SaveName == AOther.SaveName && FileSize == AOther.FileSize && ETag == AOther.ETag &&
         LastModified == AOther.LastModified;
}

void TyaSegmentMap::SetValidators(const QString &AETag, const QString &ALastModified) {
  // A weak tag (W/"...") names a version that may differ byte by byte: no use for ranges.
  const QString tag = AETag.trimmed();
  // The length test rejects a lone quote, which would count as both opening and closing.
  ETag = tag.size() >= 2 && tag.startsWith(QLatin1Char('"')) && tag.endsWith(QLatin1Char('"')) && !HasControlChar(tag)
             ? tag
             : QString();
  const QString modified = ALastModified.trimmed();
  // Parse refuses control characters, so keeping one here would make the whole written map
  // unreadable.
  LastModified = HasControlChar(modified) ? QString() : modified;
}

QByteArray TyaSegmentMap::ToText() const {
  QByteArray text = Magic + '\n';
  text += "url " + Encode(Url) + '\n';
  text += "name " + Encode(SaveName) + '\n';
  text += "size " + QByteArray::number(FileSize) + '\n';
  text += "etag " + Encode(ETag) + '\n';
  text += "modified " + Encode(LastModified) + '\n';
  text += "ranges " + QByteArray::number(FRanges.size()) + '\n';
  for (const TyaSegmentRange &range : FRanges)
    text += QByteArray::number(range.StartPos) + ' ' + QByteArray::number(range.EndPos) + '\n';
  // A map cut short or altered on disk must not pass for one that tells the truth.
  text += "sha256 " + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex() + '\n';
  return text;
}

bool TyaSegmentMap::Parse(const QByteArray &AText, TyaSegmentMap &AMap) {
  AMap = TyaSegmentMap();
  if (!AText.endsWith('\n'))
    return false;
  const QList<QByteArray> lines = AText.chopped(1).split('\n');
  constexpr int headLines = 7;
  if (lines.size() < headLines + 1 || lines.first() != Magic)
    return false;
  // The checksum covers every line before it.
  const int sumLine = int(lines.size()) - 1;
  QByteArray sum;
  // Hashes the text up to and including the line break before the checksum line, exactly what
  // ToText had built when it computed the sum.
  if (!ReadField(lines[sumLine], "sha256", sum) ||
      sum != QCryptographicHash::hash(AText.left(AText.size() - lines[sumLine].size() - 1), QCryptographicHash::Sha256)
                 .toHex())
    return false;
  // Filled separately and copied out at the end, so that a failure halfway leaves AMap empty.
  TyaSegmentMap map;
  QByteArray url, name, size, etag, modified, count;
  qint64 rangeCount = 0;
  if (!ReadField(lines[1], "url", url) || !Decode(url, map.Url) || map.Url.isEmpty() ||
      !ReadField(lines[2], "name", name) || !Decode(name, map.SaveName) || !ReadField(lines[3], "size", size) ||
      !ReadNumber(size, map.FileSize) || map.FileSize <= 0 || !ReadField(lines[4], "etag", etag) ||
      !Decode(etag, map.ETag) || !ReadField(lines[5], "modified", modified) || !Decode(modified, map.LastModified) ||
      !ReadField(lines[6], "ranges", count) || !ReadNumber(count, rangeCount) || rangeCount > MaxRanges ||
      rangeCount != sumLine - headLines)
    return false;
  qint64 next = 0;
  for (int i = headLines; i < sumLine; ++i) {
    const QList<QByteArray> numbers = lines[i].split(' ');
    TyaSegmentRange range{};
    if (numbers.size() != 2 || !ReadNumber(numbers[0], range.StartPos) || !ReadNumber(numbers[1], range.EndPos))
      return false;
    // In order, apart, inside the file.
    if (range.StartPos < next || range.EndPos < range.StartPos || range.EndPos >= map.FileSize)
      return false;
    map.FRanges.append(range);
    // One byte at least must lie between ranges: after 0-99 the next may start at 101, since a
    // start at 100 would have been merged by AddRange.
    next = range.EndPos + 2;
  }
  AMap = map;
  return true;
}

QString UrlWithoutPassword(const QString &AUrl) {
  static const QRegularExpression password(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://[^/?#@:]*:)[^/?#]*@"));
  QString url = AUrl;
  return url.replace(password, QStringLiteral("\\1***@"));
}
