#include "Lib/Download/yImageHeader.h"

#include <array>

namespace {

// Reads of fixed-size numbers that fail, instead of reading, past the end of the bytes.
class TyaBytes {
public:
  explicit TyaBytes(QByteArrayView AData) : FData(AData) {}

  qsizetype Size() const { return FData.size(); }
  bool Has(qsizetype APos, qsizetype ACount) const { return APos >= 0 && ACount >= 0 && ACount <= Size() - APos; }
  quint8 Byte(qsizetype APos) const { return static_cast<quint8>(FData[APos]); }
  bool Equals(qsizetype APos, const char *AText, qsizetype ACount) const {
    return Has(APos, ACount) && FData.sliced(APos, ACount) == QByteArrayView(AText, ACount);
  }
  bool BigEndian(qsizetype APos, int ACount, quint64 &AValue) const {
    if (!Has(APos, ACount))
      return false;
    AValue = 0;
    for (int i = 0; i < ACount; ++i)
      AValue = (AValue << 8) | Byte(APos + i);
    return true;
  }
  bool LittleEndian(qsizetype APos, int ACount, quint64 &AValue) const {
    if (!Has(APos, ACount))
      return false;
    AValue = 0;
    for (int i = ACount - 1; i >= 0; --i)
      AValue = (AValue << 8) | Byte(APos + i);
    return true;
  }

private:
  QByteArrayView FData;
};

TyaImageHeader Sized(TyaImageFormat AFormat, qint64 AWidth, qint64 AHeight) {
  TyaImageHeader header;
  header.Format = AFormat;
  if (AWidth >= 1 && AHeight >= 1 && AWidth <= cMaxImageSide && AHeight <= cMaxImageSide) {
    header.Width = static_cast<int>(AWidth);
    header.Height = static_cast<int>(AHeight);
  }
  return header;
}

TyaImageHeader Unsized(TyaImageFormat AFormat) { return Sized(AFormat, 0, 0); }

// ---------------------------------------------------------------------------------------------

bool IsStartOfFrame(quint8 AMarker) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return AMarker >= 0xC0 && AMarker <= 0xCF && AMarker != 0xC4 && AMarker != 0xC8 && AMarker != 0xCC;
}

TyaImageHeader ReadJpeg(const TyaBytes &AData) {
  qsizetype pos = 2;
  while (AData.Has(pos, 1)) {
    if (AData.Byte(pos) != 0xFF)
      break; // not at a marker: damaged
    while (AData.Has(pos, 1) && AData.Byte(pos) == 0xFF)
      ++pos; // fill bytes
    if (!AData.Has(pos, 1))
      break;
    const quint8 marker = AData.Byte(pos++);
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
      continue; // markers without a segment
    if (marker == 0x00 || marker == 0xD9 || marker == 0xDA)
      break; // stuffing out of place, the end, or a scan before any frame header
    quint64 length = 0;
    if (!AData.BigEndian(pos, 2, length) || length < 2)
      break;
    if (IsStartOfFrame(marker)) {
      quint64 height = 0, width = 0;
      if (AData.BigEndian(pos + 3, 2, height) && AData.BigEndian(pos + 5, 2, width))
        return Sized(yifJpeg, qint64(width), qint64(height)); // a height of 0 comes later (DNL): unknown
      break;
    }
    pos += static_cast<qsizetype>(length);
  }
  return Unsized(yifJpeg);
}

TyaImageHeader ReadPng(const TyaBytes &AData) {
  quint64 length = 0, width = 0, height = 0;
  if (!AData.BigEndian(8, 4, length) || length != 13 || !AData.Equals(12, "IHDR", 4) ||
      !AData.BigEndian(16, 4, width) || !AData.BigEndian(20, 4, height))
    return Unsized(yifPng);
  return Sized(yifPng, qint64(width), qint64(height));
}

TyaImageHeader ReadGif(const TyaBytes &AData) {
  quint64 width = 0, height = 0;
  if (!AData.LittleEndian(6, 2, width) || !AData.LittleEndian(8, 2, height))
    return Unsized(yifGif);
  return Sized(yifGif, qint64(width), qint64(height));
}

TyaImageHeader ReadWebp(const TyaBytes &AData) {
  // The first chunk's payload starts at 20.
  const qsizetype payload = 20;
  if (AData.Equals(12, "VP8 ", 4)) {
    quint64 width = 0, height = 0;
    // A key frame (bit 0 clear) carries its start code and size.
    if (!AData.Has(payload, 1) || (AData.Byte(payload) & 1) != 0 || !AData.Equals(payload + 3, "\x9d\x01\x2a", 3) ||
        !AData.LittleEndian(payload + 6, 2, width) || !AData.LittleEndian(payload + 8, 2, height))
      return Unsized(yifWebp);
    return Sized(yifWebp, qint64(width & 0x3FFF), qint64(height & 0x3FFF));
  }
  if (AData.Equals(12, "VP8L", 4)) {
    quint64 bits = 0;
    if (!AData.Has(payload, 1) || AData.Byte(payload) != 0x2F || !AData.LittleEndian(payload + 1, 4, bits))
      return Unsized(yifWebp);
    return Sized(yifWebp, qint64(bits & 0x3FFF) + 1, qint64((bits >> 14) & 0x3FFF) + 1);
  }
  if (AData.Equals(12, "VP8X", 4)) {
    quint64 width = 0, height = 0;
    if (!AData.LittleEndian(payload + 4, 3, width) || !AData.LittleEndian(payload + 7, 3, height))
      return Unsized(yifWebp);
    return Sized(yifWebp, qint64(width) + 1, qint64(height) + 1);
  }
  return Unsized(yifWebp);
}

TyaImageHeader ReadBmp(const TyaBytes &AData) {
  quint64 headerSize = 0;
  if (!AData.LittleEndian(14, 4, headerSize))
    return Unsized(yifBmp);
  quint64 width = 0, height = 0;
  if (headerSize == 12) { // the OS/2 core header: unsigned 16-bit sides
    if (!AData.LittleEndian(18, 2, width) || !AData.LittleEndian(20, 2, height))
      return Unsized(yifBmp);
    return Sized(yifBmp, qint64(width), qint64(height));
  }
  if (headerSize < 16 || !AData.LittleEndian(18, 4, width) || !AData.LittleEndian(22, 4, height))
    return Unsized(yifBmp);
  // Signed sides; a negative height stores the rows top-down.
  const qint64 signedWidth = static_cast<qint32>(static_cast<quint32>(width));
  const qint64 signedHeight = static_cast<qint32>(static_cast<quint32>(height));
  return Sized(yifBmp, signedWidth, signedHeight < 0 ? -signedHeight : signedHeight);
}

// ---------------------------------------------------------------------------------------------
// ISO base media files (AVIF, HEIF): boxes of a 32-bit size (1: a 64-bit size follows; 0: to the
// end) and a four-letter type. A box running past the bytes at hand is cut at their end.

struct TyaBox {
  quint32 Type = 0;
  qsizetype Payload = 0;
  qsizetype End = 0;
};

constexpr quint32 FourCC(const char (&AText)[5]) {
  return (quint32(quint8(AText[0])) << 24) | (quint32(quint8(AText[1])) << 16) | (quint32(quint8(AText[2])) << 8) |
         quint32(quint8(AText[3]));
}

bool ReadBox(const TyaBytes &AData, qsizetype APos, qsizetype ALimit, TyaBox &ABox) {
  quint64 size = 0, type = 0;
  if (APos > ALimit - 8 || !AData.BigEndian(APos, 4, size) || !AData.BigEndian(APos + 4, 4, type))
    return false;
  qsizetype header = 8;
  if (size == 1) {
    if (APos > ALimit - 16 || !AData.BigEndian(APos + 8, 8, size))
      return false;
    header = 16;
  } else if (size == 0) {
    size = quint64(ALimit - APos);
  }
  if (size < quint64(header))
    return false;
  ABox.Type = static_cast<quint32>(type);
  ABox.Payload = APos + header;
  ABox.End = size > quint64(ALimit - APos) ? ALimit : APos + static_cast<qsizetype>(size);
  return true;
}

// The first child of type AType among the boxes in [AStart, AEnd).
bool FindBox(const TyaBytes &AData, qsizetype AStart, qsizetype AEnd, quint32 AType, TyaBox &ABox) {
  for (qsizetype pos = AStart; ReadBox(AData, pos, AEnd, ABox); pos = ABox.End)
    if (ABox.Type == AType)
      return true;
  return false;
}

TyaImageFormat BmffFormat(const TyaBytes &AData, const TyaBox &AFileType) {
  // The major brand, the minor version, then compatible brands.
  TyaImageFormat format = yifUnknown;
  for (qsizetype pos = AFileType.Payload; pos <= AFileType.End - 4; pos += pos == AFileType.Payload ? 8 : 4) {
    quint64 brand = 0;
    if (!AData.BigEndian(pos, 4, brand))
      break;
    if (brand == FourCC("avif") || brand == FourCC("avis"))
      return yifAvif;
    if (brand == FourCC("heic") || brand == FourCC("heix") || brand == FourCC("heim") || brand == FourCC("heis") ||
        brand == FourCC("hevc") || brand == FourCC("hevx") || brand == FourCC("mif1") || brand == FourCC("msf1"))
      format = yifHeif;
  }
  return format;
}

// The property indexes (from 1) that ipma gives item AItem; ACount of them in AIndexes.
struct TyaAssociations {
  std::array<quint16, 255> Indexes{};
  int Count = 0;
};

bool ReadAssociations(const TyaBytes &AData, const TyaBox &AIpma, quint64 AItem, TyaAssociations &AResult) {
  quint64 versionFlags = 0, entries = 0;
  if (!AData.BigEndian(AIpma.Payload, 4, versionFlags) || !AData.BigEndian(AIpma.Payload + 4, 4, entries))
    return false;
  const bool wideItems = (versionFlags >> 24) >= 1;
  const int indexBytes = (versionFlags & 1) ? 2 : 1;
  qsizetype pos = AIpma.Payload + 8;
  // The declared count only bounds the walk; the bytes end it first when they are fewer.
  for (quint64 entry = 0; entry < entries && pos < AIpma.End; ++entry) {
    quint64 item = 0, count = 0;
    if (!AData.BigEndian(pos, wideItems ? 4 : 2, item) || !AData.BigEndian(pos + (wideItems ? 4 : 2), 1, count))
      return false;
    pos += (wideItems ? 4 : 2) + 1;
    if (pos > AIpma.End - qsizetype(count) * indexBytes)
      return false;
    if (item == AItem) {
      for (quint64 i = 0; i < count; ++i) {
        quint64 value = 0;
        AData.BigEndian(pos + qsizetype(i) * indexBytes, indexBytes, value);
        AResult.Indexes[AResult.Count++] = static_cast<quint16>(value & (indexBytes == 2 ? 0x7FFF : 0x7F));
      }
      return true;
    }
    pos += qsizetype(count) * indexBytes;
  }
  return false;
}

TyaImageHeader ReadBmff(const TyaBytes &AData, TyaImageFormat AFormat) {
  const qsizetype size = AData.Size();
  TyaBox fileType, meta, iprp, ipco;
  if (!ReadBox(AData, 0, size, fileType) || !FindBox(AData, fileType.End, size, FourCC("meta"), meta) ||
      !FindBox(AData, meta.Payload + 4, meta.End, FourCC("iprp"), iprp) ||
      !FindBox(AData, iprp.Payload, iprp.End, FourCC("ipco"), ipco))
    return Unsized(AFormat);

  // The primary item's properties when pitm names one (ipma then says which they are: without
  // them the size stays unknown, as tiles may be larger than the picture); a file without a
  // primary item is taken by its largest ispe (thumbnails are smaller).
  TyaAssociations primary;
  TyaBox pitm, ipma;
  quint64 versionFlags = 0, item = 0;
  if (FindBox(AData, meta.Payload + 4, meta.End, FourCC("pitm"), pitm)) {
    if (!AData.BigEndian(pitm.Payload, 4, versionFlags) ||
        !AData.BigEndian(pitm.Payload + 4, (versionFlags >> 24) == 0 ? 2 : 4, item))
      return Unsized(AFormat);
    for (qsizetype pos = iprp.Payload; primary.Count == 0 && FindBox(AData, pos, iprp.End, FourCC("ipma"), ipma);
         pos = ipma.End)
      ReadAssociations(AData, ipma, item, primary);
    if (primary.Count == 0)
      return Unsized(AFormat);
  }

  qint64 bestWidth = 0, bestHeight = 0;
  TyaBox property;
  int index = 1;
  for (qsizetype pos = ipco.Payload; ReadBox(AData, pos, ipco.End, property); pos = property.End, ++index) {
    quint64 width = 0, height = 0;
    if (property.Type != FourCC("ispe") || !AData.BigEndian(property.Payload + 4, 4, width) ||
        !AData.BigEndian(property.Payload + 8, 4, height))
      continue;
    if (primary.Count > 0) {
      for (int i = 0; i < primary.Count; ++i)
        if (primary.Indexes[i] == index)
          return Sized(AFormat, qint64(width), qint64(height));
    } else if (qint64(width) * qint64(height) > bestWidth * bestHeight) {
      bestWidth = qint64(width);
      bestHeight = qint64(height);
    }
  }
  return Sized(AFormat, bestWidth, bestHeight);
}

} // namespace

TyaImageHeader ReadImageHeader(QByteArrayView AData) {
  const TyaBytes data(AData);
  if (data.Equals(0, "\xff\xd8\xff", 3))
    return ReadJpeg(data);
  if (data.Equals(0, "\x89PNG\r\n\x1a\n", 8))
    return ReadPng(data);
  if (data.Equals(0, "GIF87a", 6) || data.Equals(0, "GIF89a", 6))
    return ReadGif(data);
  if (data.Equals(0, "RIFF", 4) && data.Equals(8, "WEBP", 4))
    return ReadWebp(data);
  if (data.Equals(0, "BM", 2))
    return ReadBmp(data);
  TyaBox fileType;
  if (data.Equals(4, "ftyp", 4) && ReadBox(data, 0, data.Size(), fileType)) {
    const TyaImageFormat format = BmffFormat(data, fileType);
    if (format != yifUnknown)
      return ReadBmff(data, format);
  }
  return TyaImageHeader();
}

QString ImageFormatName(TyaImageFormat AFormat) {
  switch (AFormat) {
  case yifJpeg:
    return QStringLiteral("JPEG");
  case yifPng:
    return QStringLiteral("PNG");
  case yifGif:
    return QStringLiteral("GIF");
  case yifWebp:
    return QStringLiteral("WebP");
  case yifAvif:
    return QStringLiteral("AVIF");
  case yifHeif:
    return QStringLiteral("HEIF");
  case yifBmp:
    return QStringLiteral("BMP");
  case yifUnknown:
    break;
  }
  return QString();
}
