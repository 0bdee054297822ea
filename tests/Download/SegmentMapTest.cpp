// The segment map of a kept download: ranges merged as they arrive, the missing ranges, the text
// written beside the part file read back strictly (hostile maps start over), and the requests
// that fetch what is missing.

#include "Lib/Download/ySegmentMap.h"

#include <QCryptographicHash>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

TyaSegmentMap SampleMap() {
  TyaSegmentMap map;
  map.Url = QStringLiteral("http://127.0.0.1:8080/big/a b.bin?x=1&y=\u00e9");
  map.SaveName = QStringLiteral("big/a b.bin");
  map.FileSize = 1000;
  map.ETag = QStringLiteral("\"5f3-abc\"");
  map.LastModified = QStringLiteral("Tue, 15 Dec 2026 13:57:00 GMT");
  map.AddRange(0, 99);
  map.AddRange(500, 599);
  return map;
}

QString RangesText(const QList<TyaSegmentRange> &ARanges) {
  QStringList parts;
  for (const TyaSegmentRange &range : ARanges)
    parts << QStringLiteral("%1-%2").arg(range.StartPos).arg(range.EndPos);
  return parts.join(QLatin1Char(','));
}

// AText with its checksum line made anew, so that only the edited field is wrong.
QByteArray Resealed(QByteArray AText) {
  AText.truncate(AText.lastIndexOf("sha256 "));
  return AText + "sha256 " + QCryptographicHash::hash(AText, QCryptographicHash::Sha256).toHex() + '\n';
}

} // namespace

TEST(SegmentMap, RangesMergeAndTheRestIsMissing) {
  struct Case {
    QList<TyaSegmentRange> Added;
    const char *Ranges;
    const char *Missing;
  };
  const Case cases[] = {
      {{}, "", "0-999"},
      {{{0, 99}}, "0-99", "100-999"},
      {{{100, 199}, {0, 99}}, "0-199", "200-999"}, // touching: one range
      {{{0, 99}, {300, 399}, {50, 320}}, "0-399", "400-999"},
      {{{900, 2000}}, "900-999", "0-899"},    // clipped to the file
      {{{-5, 9}, {20, 10}}, "0-9", "10-999"}, // before the start, empty
      {{{200, 299}, {0, 9}, {600, 699}}, "0-9,200-299,600-699", "10-199,300-599,700-999"},
      {{{0, 999}}, "0-999", ""},
  };
  for (const Case &c : cases) {
    TyaSegmentMap map;
    map.FileSize = 1000;
    qint64 done = 0;
    for (const TyaSegmentRange &range : c.Added)
      map.AddRange(range.StartPos, range.EndPos);
    for (const TyaSegmentRange &range : map.Ranges())
      done += range.EndPos - range.StartPos + 1;
    EXPECT_EQ(RangesText(map.Ranges()), QString::fromLatin1(c.Ranges));
    EXPECT_EQ(RangesText(map.Missing()), QString::fromLatin1(c.Missing)) << c.Ranges;
    EXPECT_EQ(map.DoneBytes(), done);
    EXPECT_EQ(map.Complete(), done == 1000);
  }
}

TEST(SegmentMap, TextReadsBackAsTheSameMap) {
  const TyaSegmentMap map = SampleMap();
  TyaSegmentMap read;
  ASSERT_TRUE(TyaSegmentMap::Parse(map.ToText(), read));
  EXPECT_TRUE(read.SameFile(map));
  EXPECT_EQ(RangesText(read.Ranges()), RangesText(map.Ranges()));
  EXPECT_EQ(read.Key(), map.Key());
  // The key tells URL and save name apart.
  TyaSegmentMap other = map;
  other.SaveName = QStringLiteral("big/a b(1).bin");
  EXPECT_NE(other.Key(), map.Key());
  EXPECT_FALSE(other.SameFile(map));
}

TEST(SegmentMap, HostileTextStartsOver) {
  const QByteArray good = SampleMap().ToText();
  const auto edited = [&good](const char *AFrom, const char *ATo) {
    QByteArray text = good;
    return Resealed(text.replace(AFrom, ATo));
  };
  QByteArray manyRanges = good;
  manyRanges.replace("ranges 2", "ranges 200000");
  const struct {
    const char *Name;
    QByteArray Text;
  } cases[] = {
      {"empty", QByteArray()},
      {"truncated", good.left(good.size() / 2)},
      {"no final line break", good.chopped(1)},
      {"a digit altered, old checksum", QByteArray(good).replace("500 599", "500 699")},
      {"checksum missing", good.left(good.indexOf("sha256"))},
      {"other magic", edited("kestrup-segment-map 1", "kestrup-segment-map 2")},
      {"range beyond the size", edited("500 599", "500 1000")},
      {"ranges overlapping", edited("500 599", "50 599")},
      {"ranges touching", edited("500 599", "100 599")},
      {"range backwards", edited("500 599", "599 500")},
      {"negative start", edited("500 599", "-5 599")},
      {"plus sign", edited("500 599", "+500 599")},
      {"number too long", edited("500 599", "5000000000000000000000 599")},
      {"count lies", edited("ranges 2", "ranges 3")},
      {"huge count", Resealed(manyRanges)},
      {"size zero", edited("size 1000", "size 0")},
      {"size not a number", edited("size 1000", "size 1e3")},
      {"empty URL", edited(QByteArray("url " + QUrl::toPercentEncoding(SampleMap().Url)).constData(), "url ")},
      {"blank in a field", edited("name big", "name b ig")},
      {"control character", edited("name big", "name %07big")},
      {"field missing", edited("modified ", "")},
      {"extra line", edited("ranges 2\n", "ranges 2\nnote\n")},
      {"binary", QByteArray("\x00\xff\x10 garbage", 12)},
  };
  for (const auto &c : cases) {
    TyaSegmentMap map = SampleMap();
    EXPECT_FALSE(TyaSegmentMap::Parse(c.Text, map)) << c.Name;
    EXPECT_TRUE(map.Url.isEmpty() && map.Ranges().isEmpty()) << c.Name;
  }
}

TEST(SegmentMap, ValidatorsAndIfRange) {
  const char *const date = "Mon, 01 Jan 2024 00:00:00 GMT";
  struct Case {
    const char *ETag;
    const char *Modified;
    const char *KeptETag;
    const char *IfRange;
  };
  const Case cases[] = {
      {"\"abc\"", date, "\"abc\"", "\"abc\""},
      // A weak tag does not prove the bytes equal: the date stands in.
      {"W/\"abc\"", date, "", date},
      {"abc", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case &c : cases) {
    TyaSegmentMap map;
    map.SetValidators(QString::fromLatin1(c.ETag), QString::fromLatin1(c.Modified));
    EXPECT_EQ(map.ETag, QString::fromLatin1(c.KeptETag));
    EXPECT_EQ(map.LastModified, QString::fromLatin1(c.Modified));
    EXPECT_EQ(map.IfRangeValue(), QString::fromLatin1(c.IfRange));
    EXPECT_EQ(map.HasValidator(), *c.IfRange != 0);
  }
}

TEST(SegmentMap, PasswordsAreNotKept) {
  EXPECT_EQ(UrlWithoutPassword(QStringLiteral("ftp://ann:s3cr@t@127.0.0.1:21/a.bin")),
            QStringLiteral("ftp://ann:***@127.0.0.1:21/a.bin"));
  EXPECT_EQ(UrlWithoutPassword(QStringLiteral("http://h/a@b.jpg")), QStringLiteral("http://h/a@b.jpg"));
  EXPECT_EQ(UrlWithoutPassword(QStringLiteral("http://ann@h/a.jpg")), QStringLiteral("http://ann@h/a.jpg"));
}

TEST(SegmentPlan, MissingRangesAreSpreadOverTheConnections) {
  constexpr qint64 MiB = 1024 * 1024;
  struct Case {
    QList<TyaSegmentRange> Missing;
    int Count;
    QList<TyaSegmentRange> Plan;
  };
  const Case cases[] = {
      // One range: the equal parts of a fresh plan.
      {{{0, 4 * MiB - 1}}, 4, {{0, MiB - 1}, {MiB, 2 * MiB - 1}, {2 * MiB, 3 * MiB - 1}, {3 * MiB, 4 * MiB - 1}}},
      // The tails a killed four-connection run leaves: one request each.
      {{{10, 99}, {1000, 1999}, {3000, 3999}, {5000, 5999}}, 4, {{10, 99}, {1000, 1999}, {3000, 3999}, {5000, 5999}}},
      // More ranges than connections: one request each all the same.
      {{{0, 9}, {20, 29}, {40, 49}}, 2, {{0, 9}, {20, 29}, {40, 49}}},
      // The longest range gets the spare connections; a small one is not cut.
      {{{0, 99}, {MiB, 3 * MiB - 1}}, 3, {{0, 99}, {MiB, 2 * MiB - 1}, {2 * MiB, 3 * MiB - 1}}},
      // Pieces never below the minimum.
      {{{0, 100000}}, 10, {{0, 100000}}},
      {{{0, 3 * 65536 - 1}}, 10, {{0, 65535}, {65536, 131071}, {131072, 196607}}},
      {{{5, 5}}, 1, {{5, 5}}},
      {{}, 4, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RangesText(PlanMissingSegments(c.Missing, c.Count)), RangesText(c.Plan))
        << RangesText(c.Missing).toStdString();
}
