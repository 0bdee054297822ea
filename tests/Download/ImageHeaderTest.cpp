#include "Lib/Download/yImageHeader.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray ReadImage(const char *AName) {
  QFile file(QStringLiteral(KESTRUP_TEST_DATA "/images/") + QLatin1String(AName));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct TyaRealImage {
  const char *File;
  TyaImageFormat Format;
  int Width;
  int Height;
};

// Tiny files written by real encoders.
const TyaRealImage cRealImages[] = {
    {"baseline.jpg", yifJpeg, 7, 5},   {"progressive.jpg", yifJpeg, 9, 4}, {"comment.jpg", yifJpeg, 8, 2},
    {"png.png", yifPng, 5, 3},         {"gif.gif", yifGif, 4, 6},          {"lossy.webp", yifWebp, 10, 7},
    {"lossless.webp", yifWebp, 11, 3}, {"alpha.webp", yifWebp, 6, 9},      {"avif.avif", yifAvif, 12, 8},
    {"heic.heic", yifHeif, 10, 6},     {"bmp.bmp", yifBmp, 3, 2},          {"bmp3.bmp", yifBmp, 3, 2},
    {"core.bmp", yifBmp, 3, 2},
};

// ISO base media boxes for hand-made HEIF files.
QByteArray Box(const char *AType, const QByteArray &APayload) {
  QByteArray box(4, '\0');
  qToBigEndian<quint32>(quint32(8 + APayload.size()), box.data());
  return box + QByteArray(AType, 4) + APayload;
}
QByteArray U32(quint32 AValue) {
  QByteArray bytes(4, '\0');
  qToBigEndian(AValue, bytes.data());
  return bytes;
}
QByteArray Ispe(quint32 AWidth, quint32 AHeight) { return Box("ispe", U32(0) + U32(AWidth) + U32(AHeight)); }
// A HEIF file whose item properties are AProperties; with a primary item, ipma gives it the
// property (from 1) APrimaryProperty.
QByteArray Heif(const QByteArray &AProperties, int APrimaryProperty) {
  QByteArray meta = U32(0);
  QByteArray iprp = Box("ipco", AProperties);
  if (APrimaryProperty > 0) {
    meta += Box("pitm", U32(0) + QByteArray("\x00\x07", 2));
    // Version 0, flags 0: one entry, item 7, one association.
    iprp += Box("ipma", U32(0) + U32(1) + QByteArray("\x00\x07\x01", 3) + QByteArray(1, char(0x80 | APrimaryProperty)));
  }
  meta += Box("iprp", iprp);
  return Box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16)) + Box("meta", meta);
}

QByteArray Patched(QByteArray AData, int APos, const QByteArray &ABytes) {
  AData.replace(APos, ABytes.size(), ABytes);
  return AData;
}

} // namespace

TEST(ImageHeader, RealFilesOfEveryFormat) {
  for (const TyaRealImage &image : cRealImages) {
    SCOPED_TRACE(image.File);
    const QByteArray data = ReadImage(image.File);
    ASSERT_FALSE(data.isEmpty());
    const TyaImageHeader header = ReadImageHeader(data);
    EXPECT_EQ(header.Format, image.Format);
    EXPECT_EQ(header.Width, image.Width);
    EXPECT_EQ(header.Height, image.Height);
  }
}

// A file cut anywhere gives its true size or none, never another one, and reads only what it has
// (the sanitizer build checks the reads; the copy leaves no readable bytes behind the cut).
TEST(ImageHeader, EveryCutOfARealFileGivesTheTrueSizeOrNone) {
  for (const TyaRealImage &image : cRealImages) {
    SCOPED_TRACE(image.File);
    const QByteArray data = ReadImage(image.File);
    for (int length = 0; length < data.size(); ++length) {
      const QByteArray cut = data.left(length);
      const TyaImageHeader header = ReadImageHeader(QByteArrayView(cut.constData(), length));
      if (header.HasSize()) {
        EXPECT_EQ(header.Width, image.Width) << "cut at " << length;
        EXPECT_EQ(header.Height, image.Height) << "cut at " << length;
      }
    }
  }
}

TEST(ImageHeader, HostileHeadersGiveNoSize) {
  const QByteArray png = ReadImage("png.png");
  const QByteArray jpeg = ReadImage("baseline.jpg");
  const QByteArray gif = ReadImage("gif.gif");
  const QByteArray bmp = ReadImage("bmp3.bmp");
  const QByteArray lossy = ReadImage("lossy.webp");
  struct TyaCase {
    const char *Name;
    QByteArray Data;
    TyaImageFormat Format;
    int Width;
    int Height;
  };
  const TyaCase cases[] = {
      {"png width 2^31-1", Patched(png, 16, U32(0x7FFFFFFF)), yifPng, 0, 0},
      {"png width 2^32-1", Patched(png, 16, U32(0xFFFFFFFF)), yifPng, 0, 0},
      {"png width at the limit", Patched(png, 16, U32(cMaxImageSide)), yifPng, cMaxImageSide, 3},
      {"png width past the limit", Patched(png, 16, U32(cMaxImageSide + 1)), yifPng, 0, 0},
      {"png height 0", Patched(png, 20, U32(0)), yifPng, 0, 0},
      {"png IHDR of another length", Patched(png, 8, U32(14)), yifPng, 0, 0},
      {"png chunk not IHDR", Patched(png, 12, "IDAT"), yifPng, 0, 0},
      {"jpeg segment longer than the file", Patched(jpeg, 4, "\xff\xff"), yifJpeg, 0, 0},
      {"jpeg segment length below 2", Patched(jpeg, 4, QByteArray("\x00\x01", 2)), yifJpeg, 0, 0},
      {"jpeg scan before the frame", jpeg.left(2) + QByteArray("\xff\xda\x00\x02", 4) + jpeg.mid(2), yifJpeg, 0, 0},
      {"jpeg frame of height 0",
       QByteArray("\xff\xd8\xff\xc0\x00\x11\x08\x00\x00\x00\x10\x03", 12) + QByteArray(20, '\0'), yifJpeg, 0, 0},
      {"jpeg fill bytes before a marker",
       QByteArray("\xff\xd8\xff\xff\xff\xc2\x00\x11\x08\x00\x20\x00\x30\x03", 14) + QByteArray(20, '\0'), yifJpeg, 48,
       32},
      {"jpeg garbage between segments", Patched(jpeg, 20, "\x12"), yifJpeg, 0, 0},
      {"gif of 0x0", Patched(gif, 6, QByteArray(4, '\0')), yifGif, 0, 0},
      {"bmp height -2 (top-down rows)", Patched(bmp, 22, QByteArray("\xfe\xff\xff\xff", 4)), yifBmp, 3, 2},
      {"bmp height of the smallest int", Patched(bmp, 22, QByteArray("\x00\x00\x00\x80", 4)), yifBmp, 0, 0},
      {"bmp negative width", Patched(bmp, 18, QByteArray("\xfd\xff\xff\xff", 4)), yifBmp, 0, 0},
      {"bmp header size 13", Patched(bmp, 14, QByteArray("\x0d\x00\x00\x00", 4)), yifBmp, 0, 0},
      {"webp frame that is no key frame", Patched(lossy, 20, "\x01"), yifWebp, 0, 0},
      {"webp without the start code", Patched(lossy, 23, QByteArray("\x00", 1)), yifWebp, 0, 0},
      {"webp of an unknown chunk", Patched(lossy, 12, "VP9 "), yifWebp, 0, 0},
      {"webp VP8X at its largest canvas", Patched(ReadImage("alpha.webp"), 24, "\xff\xff\xff\xff\xff\xff"), yifWebp,
       cMaxImageSide, cMaxImageSide},
      {"an mp4 video", Box("ftyp", QByteArray("isom\0\0\0\0isomavc1", 16)) + Box("moov", QByteArray(8, '\0')),
       yifUnknown, 0, 0},
      {"an html page", QByteArray("<!DOCTYPE html><html><body>404</body></html>"), yifUnknown, 0, 0},
      {"nothing", QByteArray(), yifUnknown, 0, 0},
      {"heif box of size 0 runs to the end", Heif(Ispe(40, 30), 0).replace(24, 4, U32(0)), yifHeif, 40, 30},
      {"heif box of a size beyond the file", Heif(Ispe(40, 30), 0).replace(24, 4, U32(0xFFFFFFF0)), yifHeif, 40, 30},
      {"heif box smaller than its header", Heif(Ispe(40, 30), 0).replace(24, 4, U32(3)), yifHeif, 0, 0},
      {"heif primary item whose properties are not told",
       Box("ftyp", QByteArray("heic\0\0\0\0mif1", 12)) +
           Box("meta",
               U32(0) + Box("pitm", U32(0) + QByteArray("\x00\x07", 2)) + Box("iprp", Box("ipco", Ispe(40, 30)))),
       yifHeif, 0, 0},
      {"heif ipma with more entries than bytes",
       Heif(Ispe(40, 30), 1).replace(Heif(Ispe(40, 30), 1).indexOf("ipma") + 8, 4, U32(0xFFFFFFFF)), yifHeif, 40, 30},
  };
  for (const TyaCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TyaImageHeader header = ReadImageHeader(c.Data);
    EXPECT_EQ(header.Format, c.Format);
    EXPECT_EQ(header.Width, c.Width);
    EXPECT_EQ(header.Height, c.Height);
  }
}

// A HEIF file holds properties of several items (thumbnail, tiles, the picture): the primary
// item's size counts; without a primary item the largest stands for the picture.
TEST(ImageHeader, HeifTakesThePrimaryItemsSize) {
  const QByteArray properties = Ispe(320, 240) + Box("colr", QByteArray(8, '\0')) + Ispe(4032, 3024);
  struct TyaCase {
    int Primary;
    int Width;
    int Height;
  };
  for (const TyaCase &c : {TyaCase{1, 320, 240}, TyaCase{3, 4032, 3024}, TyaCase{0, 4032, 3024}}) {
    SCOPED_TRACE(c.Primary);
    const TyaImageHeader header = ReadImageHeader(Heif(properties, c.Primary));
    EXPECT_EQ(header.Format, yifHeif);
    EXPECT_EQ(header.Width, c.Width);
    EXPECT_EQ(header.Height, c.Height);
  }
}
