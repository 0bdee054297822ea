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

// UTF-8 is as strict as the other encodings: a page with one bad sequence falls back to
// Windows-1252 instead of losing characters. Output longer than one unit a byte (TSCII) and
// stateful encodings decode whole.
TEST(TextEncoding, DecodesWholeOrRefuses) {
  const struct {
    const char *Name;
    QByteArray Data;
    const char16_t *Text; // null: refused
  } cases[] = {
      {"UTF-8",
       QByteArray("\xEF\xBB\xBF"
                  "caf\xC3\xA9 \xF0\x9F\x98\x80"),
       u"\uFEFFcafé 😀"},
      {"utf8",
       QByteArray("a\x80"
                  "b"),
       nullptr},
      {"UTF-8", QByteArray("caf\xC3"), nullptr},
      {"UTF-8", QByteArray("\xED\xA0\x80"), nullptr},
      {"UTF-8", QByteArray("\xC0\xAF"), nullptr},
      {"UTF-8", QByteArray("\xF4\x90\x80\x80"), nullptr},
      {"UTF-8", QByteArray(), u""},
      {"TSCII", QByteArray("\x82\x82"), u"ஸ்ரீஸ்ரீ"},
      {"ISO-2022-JP", QByteArray("a\x1B$B$\"\x1B(Bb"), u"aあb"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Data.toHex().toStdString());
    QString text = QStringLiteral("left over");
    EXPECT_EQ(TyaTextEncoding(c.Name).Decode(c.Data, text), c.Text != nullptr);
    EXPECT_EQ(text, c.Text ? QStringView(c.Text).toString() : QString());
  }
}

TEST(TextEncoding, EncodesWithReplacement) {
  QByteArray data;
  ASSERT_TRUE(TyaTextEncoding("CP1252").Encode(QString::fromUtf8("café Ж 😀"), data));
  EXPECT_EQ(data, QByteArray("caf\xE9 ? ?"));
  EXPECT_FALSE(TyaTextEncoding("NO-SUCH-CHARSET").Encode(QStringLiteral("x"), data));
  // Three bytes a character, and a stateful encoding's closing sequence.
  const QString cyrillic = QString::fromUtf8("Ж").repeated(5000);
  ASSERT_TRUE(TyaTextEncoding("UTF-8").Encode(cyrillic, data));
  EXPECT_EQ(data, cyrillic.toUtf8());
  ASSERT_TRUE(TyaTextEncoding("ISO-2022-JP").Encode(QString::fromUtf8("あ"), data));
  EXPECT_EQ(data, QByteArray("\x1B$B$\"\x1B(B"));
}

TEST(TextEncoding, CharsetOfContentType) {
  EXPECT_EQ(TyaTextEncoding::CharsetOfContentType(QStringLiteral("text/html; charset=windows-1251")), "windows-1251");
  EXPECT_EQ(TyaTextEncoding::CharsetOfContentType(QStringLiteral("text/html;Charset=\"UTF-8\"")), "UTF-8");
  EXPECT_TRUE(TyaTextEncoding::CharsetOfContentType(QStringLiteral("text/html")).isEmpty());
}
