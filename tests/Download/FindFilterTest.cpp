/*
 * Checks how found files are narrowed down to the ones a user wants: the selectable types, the
 * extension taken from a URL or a reply type, and the filter itself. The filter test builds
 * entries from short paths, indexes them by URL and hands that index to the filter as a lookup, so
 * that a thumbnail can be judged by the picture it links to. For each table row the paths that
 * pass are compared with the expected ones.
 */
#include "Lib/Download/yFindFilter.h"

#include "Lib/Download/yUrlInfo.h"

#include <QHash>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QString cSite = QStringLiteral("http://h/g/");

// Builds an entry from paths relative to cSite. With an empty ALinked the linked picture stays
// unset, so such an entry cannot count as a thumbnail.
TyaFindEntry Entry(const char *APath, qint64 ASize, int AWidth, int AHeight, const char *ALinked = "",
                   const char *AContentType = "") {
  TyaFoundFile file;
  file.Url = cSite + QLatin1String(APath);
  file.ContentType = QLatin1String(AContentType);
  if (*ALinked)
    file.LinkedPicture = cSite + QLatin1String(ALinked);
  TyaFindEntry entry(file);
  entry.Size = ASize;
  entry.Header.Width = AWidth;
  entry.Header.Height = AHeight;
  return entry;
}

} // namespace

TEST(FindFilter, TypeChoicesAreTheFileGroupsAndWebImages) {
  QStringList names;
  for (const TyaFileTypes *group : FindTypeGroups())
    names << group->Name();
  EXPECT_EQ(names, QStringList({QStringLiteral("Image"), QStringLiteral("Audio"), QStringLiteral("Video"),
                                QStringLiteral("Archive"), QStringLiteral("Docs"), QStringLiteral("Executables"),
                                QStringLiteral("Graphic"), QStringLiteral("WebImages")}));
  TyaFileTypes all;
  all.SetText(FindFileTypes());
  for (const char *ext : {".jpg", ".webp", ".avif", ".svg", ".gif", ".pdf", ".zip", ".mp3"})
    EXPECT_TRUE(all.CheckExists(QLatin1String(ext))) << ext;
  EXPECT_FALSE(all.CheckExists(QStringLiteral(".html")));
  // Counts in the text itself, because CheckExists would not reveal an extension that is listed
  // twice.
  EXPECT_EQ(FindFileTypes().count(QStringLiteral(".gif")), 1);
  // The eight groups stay as they are.
  EXPECT_EQ(GetUrlInfo()->Count(), 8);
  EXPECT_FALSE(GetUrlInfo()->GetFileTypesByName(QStringLiteral("Image"))->CheckExists(QStringLiteral(".webp")));
}

// The URL's own extension wins and is lower-cased: Photo.JPG sent as image/png still gives .jpg. A
// URL without one falls back to the content type, whose parameters are ignored; a generic type or
// none at all gives an empty string.
TEST(FindFilter, ExtensionFromTheUrlOrTheReplyType) {
  const struct {
    const char *Url;
    const char *ContentType;
    const char *Ext;
  } cases[] = {
      {"http://h/a/Photo.JPG", "", ".jpg"},
      {"http://h/a/Photo.JPG", "image/png", ".jpg"},
      {"http://h/a/photo", "image/jpeg", ".jpg"},
      {"http://h/a/photo", "image/webp", ".webp"},
      {"http://h/a/photo", "image/svg+xml; charset=utf-8", ".svg"},
      {"http://h/a/photo", "application/octet-stream", ""},
      {"http://h/a/photo", "", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FoundFileExt(QLatin1String(c.Url), QLatin1String(c.ContentType)), QLatin1String(c.Ext))
        << c.Url << " " << c.ContentType;
}

TEST(FindFilter, ChoosesByTypeSizePixelsTextAndThumbnails) {
  const QList<TyaFindEntry> entries = {
      Entry("big.jpg", 2000000, 1600, 1200), Entry("thumbs/big.jpg", 9000, 160, 120, "big.jpg"),
      Entry("small.png", 30000, 400, 300),   Entry("thumbs/small.png", 3000, 40, 30, "small.png"),
      Entry("unknown.jpg", -1, 0, 0),        Entry("photo", 50000, 800, 600, "", "image/webp"),
      Entry("doc.pdf", 100000, 0, 0),        Entry("thumbs/page.jpg", 5000, 100, 80, "page.html"),
  };
  QHash<QString, const TyaFindEntry *> byUrl;
  // The map points into entries, which is const and outlives it, so the addresses stay valid. The
  // key is folded here and again in the lookup, which makes URLs match whatever their case.
  for (const TyaFindEntry &entry : entries)
    byUrl.insert(entry.File.Url.toCaseFolded(), &entry);
  // A URL that is not among the entries, such as page.html, yields a null pointer.
  const TyaFindFilter::TyaLookup lookup = [&](const QString &AUrl) { return byUrl.value(AUrl.toCaseFolded()); };

  // Starts from a default filter, which lets everything through, so that a row tests only the
  // fields it sets.
  const auto filter = [](const std::function<void(TyaFindFilter &)> &ASet) {
    TyaFindFilter f;
    ASet(f);
    return f;
  };
  const struct {
    const char *Name;
    TyaFindFilter Filter;
    std::vector<const char *> Chosen;
  } cases[] = {
      {"everything",
       TyaFindFilter(),
       {"big.jpg", "thumbs/big.jpg", "small.png", "thumbs/small.png", "unknown.jpg", "photo", "doc.pdf",
        "thumbs/page.jpg"}},
      {"image group",
       filter([](TyaFindFilter &f) { f.SetExtensions(QStringLiteral(".jpg;.jpeg;.bmp;.png;.jpe")); }),
       {"big.jpg", "thumbs/big.jpg", "small.png", "thumbs/small.png", "unknown.jpg", "thumbs/page.jpg"}},
      {"web images and pdf",
       filter([](TyaFindFilter &f) { f.SetExtensions(QStringLiteral("WEBP; pdf")); }),
       {"photo", "doc.pdf"}},
      {"no type", filter([](TyaFindFilter &f) { f.SetExtensions(QString()); }), {}},
      {"at least 30000 bytes",
       filter([](TyaFindFilter &f) { f.MinSize = 30000; }),
       {"big.jpg", "small.png", "photo", "doc.pdf"}},
      {"at most 9000 bytes",
       filter([](TyaFindFilter &f) { f.MaxSize = 9000; }),
       {"thumbs/big.jpg", "thumbs/small.png", "thumbs/page.jpg"}},
      {"at least 400 x 300",
       filter([](TyaFindFilter &f) {
         // Both limits are inclusive: small.png passes at exactly 400 x 300, while doc.pdf and
         // unknown.jpg fail with their 0 x 0 pixels.
         f.MinWidth = 400;
         f.MinHeight = 300;
       }),
       {"big.jpg", "small.png", "photo"}},
      {"url text",
       filter([](TyaFindFilter &f) { f.UrlText = QStringLiteral("THUMBS/"); }),
       {"thumbs/big.jpg", "thumbs/small.png", "thumbs/page.jpg"}},
      // A thumbnail goes only when its picture is chosen itself; a link to a page is no picture.
      {"skip thumbnails",
       filter([](TyaFindFilter &f) { f.SkipThumbnails = true; }),
       {"big.jpg", "small.png", "unknown.jpg", "photo", "doc.pdf", "thumbs/page.jpg"}},
      {"skip thumbnails of pictures over 1 MB",
       filter([](TyaFindFilter &f) {
         // The two conditions interact: big.jpg with 2000000 bytes is over the limit, so its
         // thumbnail stays, whereas small.png with 30000 passes and its thumbnail goes.
         // unknown.jpg is out because a size of -1 fails a maximum just as it fails a minimum.
         f.SkipThumbnails = true;
         f.MaxSize = 1000000;
       }),
       {"thumbs/big.jpg", "small.png", "photo", "doc.pdf", "thumbs/page.jpg"}},
  };
  for (const auto &c : cases) {
    QStringList chosen;
    // Walks the list rather than the hash, so the chosen paths keep the order of the entries; each
    // expected list must follow it too.
    for (const TyaFindEntry &entry : entries)
      if (c.Filter.Passes(entry, lookup))
        chosen << entry.File.Url.mid(cSite.size());
    QStringList expected;
    for (const char *path : c.Chosen)
      expected << QLatin1String(path);
    EXPECT_EQ(chosen, expected) << c.Name;
  }
}
