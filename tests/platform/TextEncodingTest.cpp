// Text encodings through iconv: Windows code pages by number, charsets named by servers, strict
// decoding that reports invalid bytes, and the lenient Windows-1252 fallback.
#include "Lib/platform/yTextEncoding.h"

#include <gtest/gtest.h>

TEST(TextEncoding, CodePageNames) {
  const struct {
    int CodePage;
    const char *Name;
  } cases[] = {{1252, "CP1252"}, {936, "CP936"}, {65001, "UTF-8"}, {28592, "ISO-8859-2"}, {20866, "KOI8-R"}};
  for (const auto &c : cases) {
    const TyaTextEncoding encoding = TyaTextEncoding::FromCodePage(c.CodePage);
    EXPECT_EQ(encoding.Name(), QByteArray(c.Name)) << c.CodePage;
    EXPECT_TRUE(encoding.IsKnown()) << c.CodePage;
  }
  EXPECT_FALSE(TyaTextEncoding::FromCodePage(99999).IsKnown());
}

TEST(TextEncoding, DecodesStrictlyUnlessLenient) {
  QString text;
  // "Фото" in Windows-1251.
  ASSERT_TRUE(TyaTextEncoding::FromCodePage(1251).Decode(QByteArray("\xD4\xEE\xF2\xEE"), text));
  EXPECT_EQ(text, QString::fromUtf8("Фото"));
  // Not valid UTF-8: refused, and an unknown encoding decodes nothing.
  EXPECT_FALSE(TyaTextEncoding().Decode(QByteArray("caf\xE9"), text));
  EXPECT_FALSE(TyaTextEncoding("NO-SUCH-CHARSET").Decode(QByteArray("abc"), text, true));
  // The fallback takes every byte, also those Windows-1252 leaves undefined.
  ASSERT_TRUE(TyaTextEncoding("WINDOWS-1252").Decode(QByteArray("caf\xE9 \x81\x80"), text, true));
  EXPECT_EQ(text, QString::fromUtf8("café \xC2\x81€"));
}

TEST(TextEncoding, EncodesWithReplacement) {
  QByteArray data;
  ASSERT_TRUE(TyaTextEncoding("CP1252").Encode(QString::fromUtf8("café Ж 😀"), data));
  EXPECT_EQ(data, QByteArray("caf\xE9 ? ?"));
  EXPECT_FALSE(TyaTextEncoding("NO-SUCH-CHARSET").Encode(QStringLiteral("x"), data));
}

TEST(TextEncoding, CharsetOfContentType) {
  EXPECT_EQ(TyaTextEncoding::CharsetOfContentType(QStringLiteral("text/html; charset=windows-1251")), "windows-1251");
  EXPECT_EQ(TyaTextEncoding::CharsetOfContentType(QStringLiteral("text/html;Charset=\"UTF-8\"")), "UTF-8");
  EXPECT_TRUE(TyaTextEncoding::CharsetOfContentType(QStringLiteral("text/html")).isEmpty());
}
