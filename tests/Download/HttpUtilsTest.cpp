/*
 * Pins down the look-ups between file extensions and content types. A table holds rows of the form
 * ".ext=type", sorted without regard to case, and the row order decides which answer an extension
 * or type with several rows gets. The controller combines a small common table, a custom one that
 * callers extend and a large full one. The tests go from the single tables to the controller,
 * whose answers depend on which table is asked first.
 */
#include "Lib/Download/yHttpUtils.h"

#include <QLocale>
#include <QMap>
#include <gtest/gtest.h>

namespace {
QString S(const char *AText) { return QString::fromUtf8(AText); }
} // namespace

TEST(HttpFileInfo, BuiltInTablesHoldAllTheirRows) {
  TyaHttpFileInfo full;
  TyaCommonHttpFileInfo common;
  EXPECT_EQ(full.Count(), 337);
  EXPECT_EQ(common.Count(), 25);
  EXPECT_EQ(full.Items(0), S(".*=application/octet-stream"));
  EXPECT_EQ(full.FileExts(0), S(".*"));
  EXPECT_EQ(full.ContentTypes(0), S("application/octet-stream"));

  // Lower-casing the key counts spellings that differ only in case as one extension. QMap iterates
  // in key order, so the doubled ones come out sorted and can be compared with a fixed list.
  QMap<QString, int> rowsPerExt;
  for (int i = 0; i < full.Count(); ++i)
    ++rowsPerExt[full.FileExts(i).toLower()];
  QStringList doubled;
  for (auto it = rowsPerExt.cbegin(); it != rowsPerExt.cend(); ++it)
    if (it.value() == 2)
      doubled << it.key();
  EXPECT_EQ(doubled, (QStringList{S(".dwf"), S(".eps"), S(".ico"), S(".jpe"), S(".jpg"), S(".mdb"), S(".png"),
                                  S(".ppt"), S(".ps"), S(".rtf"), S(".tif"), S(".vsd"), S(".vst"), S(".xls")}));
  // Every common row is also a full row.
  for (int i = 0; i < common.Count(); ++i)
    EXPECT_GE(full.IndexOfFileExt(common.FileExts(i)), 0) << common.Items(i).toStdString();
}

TEST(HttpFileInfo, RowOrderIsTheSameUnderEveryLocale) {
  // The default locale belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  const QLocale saved;
  for (const QLocale &locale :
       {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    // Built after the switch, so that any influence of the locale on filling or sorting the table
    // would show. Requiring strictly rising rows also rules out two that are equal apart from
    // case.
    TyaHttpFileInfo full;
    // Case-insensitive and ordinal: ".ws2=" sorts before ".ws=" ('2' < '='), ".x_b" before ".xdp".
    for (int i = 1; i < full.Count(); ++i)
      EXPECT_LT(full.Items(i - 1).toCaseFolded().compare(full.Items(i).toCaseFolded()), 0)
          << full.Items(i - 1).toStdString() << " / " << full.Items(i).toStdString();
    EXPECT_EQ(full.GetFileExtByContentType(S("application/x-ws")), S(".ws2"));
    EXPECT_EQ(full.GetFileExtByContentType(S("video/x-ms-asf")), S(".asf"));
  }
  QLocale::setDefault(saved);
}

TEST(HttpFileInfo, TableLookUpsIgnoreCaseButNeedTheDot) {
  TyaHttpFileInfo full;
  struct Case {
    const char *ext;
    const char *contentType;
  };
  const Case byExt[] = {
      {".jpg", "application/x-jpg"}, // first of its two rows in sorted order
      {".JPEG", "image/jpeg"},
      {".ivf", "video/x-ivf"},
      {".htm", "text/html"},
      {"jpg", ""},
      {".nope", ""},
      {"", ""},
  };
  for (const Case &c : byExt)
    EXPECT_EQ(full.GetContentTypeByFileExt(S(c.ext)), S(c.contentType)) << c.ext;

  // A content type is compared as a whole, so "text/html; charset=utf-8" finds nothing although
  // "text/html" would. No match gives an empty string.
  const Case byType[] = {
      {".asf", "video/x-ms-asf"}, {".sol", "text/plain"},           {".*", "application/octet-stream"},
      {".class", "JAVA/*"},       {"", "text/html; charset=utf-8"}, {"", ""},
  };
  for (const Case &c : byType)
    EXPECT_EQ(full.GetFileExtByContentType(S(c.contentType)), S(c.ext)) << c.contentType;

  TyaCustomHttpFileInfo custom;
  custom.AddItem(S(".b=x/y"));
  custom.AddItem(S(".A=x/y"));
  custom.AddItem(S(".a=X/Y")); // equal ignoring case: dropped
  ASSERT_EQ(custom.Count(), 2);
  // The row for .A was added second but sorts before .b. It also keeps its own spelling, as the
  // later .a row did not replace it.
  EXPECT_EQ(custom.Items(0), S(".A=x/y"));
  EXPECT_EQ(custom.GetFileExtByContentType(S("x/y")), S(".A"));
  custom.Clear();
  EXPECT_EQ(custom.Count(), 0);
}

TEST(HttpInfoController, FileExtByContentTypeAsksCommonThenCustomThenFull) {
  TyaHttpInfoController controller;
  struct Case {
    const char *contentType;
    const char *ext;
  };
  // As in the single tables, parameters are not cut off here; a caller with a full header value
  // has to strip them first.
  const Case cases[] = {
      {"image/jpeg", ".jpg"}, // common, although the full table sorts ".jfif" first
      {"text/html", ".html"}, // common, although the full table sorts ".htm" first
      {"IMAGE/GIF", ".gif"},
      {"video/x-ms-asf", ".asf"},
      {"application/octet-stream", ".*"},
      {"text/html; charset=utf-8", ""},
      {"no/such", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(controller.GetFileExtByContentType(S(c.contentType)), S(c.ext)) << c.contentType;
  EXPECT_TRUE(IsAnyFileExt(controller.GetFileExtByContentType(S("application/octet-stream"))));
  EXPECT_FALSE(IsAnyFileExt(S(".jpg")));

  // The custom table answers before the full table.
  controller.CustomHttpFileInfo()->AddItem(S(".bin=application/octet-stream"));
  EXPECT_EQ(controller.GetFileExtByContentType(S("application/octet-stream")), S(".bin"));
}

TEST(HttpInfoController, CustomRowsComeFromTheFullTable) {
  TyaHttpInfoController controller;
  EXPECT_EQ(controller.GetContentTypeByFileExt(S(".jpg")), S("image/jpeg")); // common table
  EXPECT_EQ(controller.GetContentTypeByFileExt(S(".htm")), S("text/html"));  // full table

  // Both .jpg rows of the full table are copied, not just the first, and they keep the table's
  // spelling instead of the caller's .JPG.
  controller.AddCustomFileExt(S(".JPG"));
  TyaCustomHttpFileInfo *custom = controller.CustomHttpFileInfo();
  ASSERT_EQ(custom->Count(), 2);
  EXPECT_EQ(custom->Items(0), S(".jpg=application/x-jpg"));
  EXPECT_EQ(custom->Items(1), S(".jpg=image/jpeg"));
  // The same call gave image/jpeg before the rows were added, so in this direction the custom
  // table is asked ahead of the common one.
  EXPECT_EQ(controller.GetContentTypeByFileExt(S(".jpg")), S("application/x-jpg"));

  // Of these four calls only the first adds a row: the second repeats it, .nope is unknown and png
  // lacks its dot. With the two .jpg rows that makes three.
  controller.AddCustomFileExt(S(".gif"));
  controller.AddCustomFileExt(S(".gif"));
  controller.AddCustomFileExt(S(".nope"));
  controller.AddCustomFileExt(S("png"));
  EXPECT_EQ(custom->Count(), 3);
  EXPECT_EQ(custom->GetFileExtByContentType(S("image/gif")), S(".gif"));
  EXPECT_EQ(custom->GetFileExtByContentType(S("image/png")), QString());

  // The accessor returns the same controller each time. The tests above build their own, which
  // keeps their custom rows out of the shared one.
  EXPECT_EQ(GetHttpInfoController(), GetHttpInfoController());
}
