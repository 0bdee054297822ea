#pragma once
// The pixel size of a picture from the first bytes of its file, without decoding it: JPEG (the
// first SOF marker; EXIF orientation is ignored), PNG (IHDR), GIF (logical screen), WebP (VP8,
// VP8L, VP8X), AVIF and HEIF (the primary item's `ispe` property) and BMP.
// The bytes come from servers and may be hostile: the reader never looks past the buffer,
// allocates nothing from a declared length, and answers a size only when the header holds one
// within 1 .. cMaxImageSide pixels per side. Pure; any thread.

#include <QByteArrayView>
#include <QString>
#include <cstdint>

enum TyaImageFormat : std::uint8_t { yifUnknown, yifJpeg, yifPng, yifGif, yifWebp, yifAvif, yifHeif, yifBmp };

// The largest side a header may declare and still be believed.
constexpr int cMaxImageSide = 1 << 24;

struct TyaImageHeader {
  // Known from the signature even when the size is not.
  TyaImageFormat Format = yifUnknown;
  // Pixels; 0 when unknown.
  int Width = 0;
  int Height = 0;

  bool HasSize() const { return Width > 0 && Height > 0; }
};

// Reads the format and pixel size from AData, the file's first bytes (any length, also cut
// short). Format yifUnknown when no signature matches.
TyaImageHeader ReadImageHeader(QByteArrayView AData);

// "JPEG", "PNG", ...; empty for yifUnknown.
QString ImageFormatName(TyaImageFormat AFormat);
