#include "Lib/Download/yTag.h"
#include "Lib/Download/yUrlHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char *AText) { return QString::fromUtf8(AText); }

struct SaveCase {
  const char *Url;
  const char *Tag;
  int SaveType;
  const char *Expected;
};

void CheckSaveNames(const QString &AOutputPath, std::initializer_list<SaveCase> ACases) {
  const TyaUrlHelper *helper = GetUrlHelper();
  for (const SaveCase &c : ACases) {
    SCOPED_TRACE(std::string(c.Url) + " tag " + c.Tag + " type " + std::to_string(c.SaveType));
    const QString name = helper->GetSaveFileName(S(c.Url), S(c.Tag), AOutputPath, c.SaveType);
    EXPECT_EQ(name, S(c.Expected));
    // Whatever the URL or tag, the name lies inside the output folder.
    EXPECT_TRUE((QDir::cleanPath(name) + u'/').startsWith(AOutputPath + u'/')) << name.toStdString();
  }
}

} // namespace

TEST(SaveNames, Layouts) {
  CheckSaveNames(S("/out"), {
                                {"http://h/img/a?b.jpg", "", ystFlat, "/out/a#b.jpg"},
                                {"http://h/img/a\\b.jpg", "", ystFlat, "/out/a#b.jpg"},
                                {"http://h/pics/2010/a.jpg", "", ystUrlPath, "/out/pics/2010/a.jpg"},
                                {"http://h/p/q.php?x=1/2", "", ystUrlPath, "/out/p/q.php#x#1/2"},
                                {"http://h/img/a.jpg", "Holiday", ystTag, "/out/Holiday/a.jpg"},
                                {"http://h/img/a.jpg", "Trips/Holiday", ystTag, "/out/Trips/Holiday/a.jpg"},
                                {"http://h/img/a.jpg", "", ystTag, "/out/a.jpg"},
                                {"http://h/img/a.jpg", "Holiday", 7, "/out/a.jpg"},
                                {"http://h/img/a.jpg", "Holiday", -1, "/out/a.jpg"},
                                {"http://h/dir/", "", ystFlat, "/out/"},
                                {"http://h/.../x.jpg", "", ystUrlPath, "/out/.../x.jpg"},
                            });
  // No output folder: a URL ending with "/" names the root folder, not "1".
  EXPECT_EQ(GetUrlHelper()->GetSaveFileName(S("http://h/dir/"), QString(), QString(), ystFlat), S("/"));
}

TEST(SaveNames, HostileUrlsAndTagsStayInsideTheOutputFolder) {
  CheckSaveNames(S("/out"), {
                                {"http://h/a/../../../etc/passwd", "", ystUrlPath, "/out/a/##/##/##/etc/passwd"},
                                {"http://h/./x.jpg", "", ystUrlPath, "/out/#/x.jpg"},
                                {"../../etc/passwd", "", ystUrlPath, "/out/##/##/etc/passwd"},
                                {"http://h///etc/x", "", ystUrlPath, "/out/etc/x"},
                                {"http://h/a/..", "", ystFlat, "/out/##"},
                                {"http://h/.", "", ystFlat, "/out/#"},
                                {"..", "", ystFlat, "/out/##"},
                                {"http://h/a/..", "Holiday", ystTag, "/out/Holiday/##"},
                                {"http://h/a.jpg", "..", ystTag, "/out/##/a.jpg"},
                                {"http://h/a.jpg", "../../etc", ystTag, "/out/##/##/etc/a.jpg"},
                                {"http://h/a.jpg", "/etc/cron.d", ystTag, "/out/etc/cron.d/a.jpg"},
                                {"http://h/a.jpg", "//etc", ystTag, "/out/etc/a.jpg"},
                                {"http://h/a.jpg", "A/./B/..", ystTag, "/out/A/#/B/##/a.jpg"},
                            });
}

// Titles flow from the crawl into tags and from tags into folders: hostile page titles and URLs
// give odd folder names, never a way out.
TEST(SaveNames, HostileTitleChainsStayInsideTheOutputFolder) {
  const TyaUrlHelper *helper = GetUrlHelper();
  QString tag = helper->GetTagText(helper->GetUrlTagText(S("http://h/a/.."), QString()), QString());
  EXPECT_EQ(tag, S(".."));
  tag = helper->GetTagText(S("../.."), tag);
  tag = helper->GetTagText(S("/root"), tag);
  EXPECT_EQ(tag, S("../../../root"));
  EXPECT_EQ(helper->GetSaveFileName(S("http://h/a.jpg"), tag, S("/out"), ystTag), S("/out/##/##/##/root/a.jpg"));
}

TEST(SaveNames, UniqueSaveFileName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.path();
  const TyaUrlHelper *helper = GetUrlHelper();
  const QString first = helper->GetUniqueSaveFileName(S("http://h/img/a.jpg"), QString(), out, ystFlat);
  EXPECT_EQ(first, out + S("/a.jpg"));
  QFile file(first);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(helper->GetUniqueSaveFileName(S("http://h/other/a.jpg"), QString(), out, ystFlat), out + S("/a(1).jpg"));
}

TEST(Tags, GetTagText) {
  const struct {
    const char *Tag;
    const char *Parent;
    const char *Expected;
  } cases[] = {
      {"B", "A", "A/B"},          {"", "A", "A"},       {"  ", "A", "A"}, {"x:y", "", "x#y"}, {"/B", "A", "A/B"},
      {"a\\b?c", "P", "P/a#b#c"}, {"Next", "", "Next"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Tag);
    EXPECT_EQ(GetUrlHelper()->GetTagText(S(c.Tag), S(c.Parent)), S(c.Expected));
  }
}

TEST(Tags, GetUrlTagText) {
  const struct {
    const char *Url;
    const char *Title;
    const char *Expected;
  } cases[] = {
      {"http://h/f.zip", "Title", ""},         {"http://h/page.html", "Next", "Next"},
      {"http://h/gallery/", "", "gallery"},    {"http://h.com", "", "h.com"},
      {"http://h/show?id=1", "", "show#id#1"}, {"http://h/fixed.html", "Other", "Fixed"},
  };
  TyaTagManager *tags = GetTagManager();
  tags->AddTag(S("HTTP://H/FIXED.HTML"), S("Fixed"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(GetUrlHelper()->GetUrlTagText(S(c.Url), S(c.Title)), S(c.Expected));
  }
  tags->Clear();
  EXPECT_EQ(GetUrlHelper()->GetUrlTagText(S("http://h/fixed.html"), S("Other")), S("Other"));
}

TEST(Tags, Registry) {
  TyaTagManager tags;
  EXPECT_EQ(tags.AddTag(S("  "), S("x")), nullptr);
  TyaTagItem *empty = tags.AddTag(S("http://h/a"), QString());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Url(), S("http://h/a"));
  // An existing entry takes a tag only while it has none.
  EXPECT_EQ(tags.AddTag(S("HTTP://h/A"), S("First")), empty);
  EXPECT_EQ(tags.AddTag(S("http://h/a"), S("Second")), empty);
  EXPECT_EQ(empty->Tag(), S("First"));
  tags.AddTag(S("http://h/b"), S("B"));
  EXPECT_EQ(tags.TagCount(), 2);
  EXPECT_EQ(tags.IndexOfUrl(S("http://H/B")), 1);
  EXPECT_EQ(tags.IndexOfUrl(S("http://h/c")), -1);
  EXPECT_FALSE(tags.CheckTagIndex(2));
  tags.DeleteTag(2);
  tags.DeleteTag(-1);
  EXPECT_EQ(tags.TagCount(), 2);
  tags.DeleteTag(0);
  EXPECT_EQ(tags.TagCount(), 1);
  EXPECT_EQ(tags.GetTagItem(0)->Tag(), S("B"));

  TyaTagItem copy;
  copy.Assign(*tags.GetTagItem(0));
  EXPECT_EQ(copy.Url(), S("http://h/b"));
  EXPECT_EQ(copy.Tag(), S("B"));
  tags.Clear();
  EXPECT_EQ(tags.TagCount(), 0);
}
