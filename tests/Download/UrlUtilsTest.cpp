#include "Lib/Download/yUrlUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char *AText) { return QString::fromUtf8(AText); }

struct TextCase {
  const char *Input;
  const char *Expected;
};

struct PairCase {
  const char *First;
  const char *Second;
  const char *Expected;
};

struct BoolCase {
  const char *Input;
  bool Expected;
};

template <class TFunc>
void CheckText(TFunc AFunc, std::initializer_list<TextCase> ACases) {
  for (const TextCase &c : ACases) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(AFunc(S(c.Input)), S(c.Expected));
  }
}

template <class TFunc>
void CheckBool(TFunc AFunc, std::initializer_list<BoolCase> ACases) {
  for (const BoolCase &c : ACases) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(AFunc(S(c.Input)), c.Expected);
  }
}

void Touch(const QString &AFileName) {
  QFile file(AFileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(UrlUtils, InvalidFileNameCharacters) {
  CheckBool(IsValidFileName, {{"a=b", false},
                              {"", true},
                              {"photo 1.jpg", true},
                              {"a\\b", false},
                              {"a/b", false},
                              {"a:b", false},
                              {"a|b", false},
                              {"\xe5\x9b\xbe.jpg", true}});
  const QString all = S("a\"*/:<=>?\\|b");
  EXPECT_EQ(ReplaceInvalidFileNameChars(all, u'#'), S("a##########b"));
  // The path set keeps the delimiter "/" but still replaces the backslash.
  EXPECT_EQ(ReplaceInvalidPathChars(all, u'#'), S("a##/#######b"));
}

TEST(UrlUtils, GetUrlFileExt) {
  CheckText(GetUrlFileExt, {{"http://h/photo.JPG", ".JPG"},
                            {"http://h/page.php?id=1", ""},
                            {"http://h/dir.old/file", ""},
                            {"http://h/get.php?f=a.mp3", ".mp3"},
                            {"http://h/a.tar.gz", ".gz"},
                            {"http://www.h.com", ".com"},
                            {"http://localhost", ""},
                            {"http://h.com:8080", ""},
                            {"", ""}});
}

TEST(UrlUtils, TrimRelativePrefix) {
  CheckText(TrimRelativePrefix, {{"../../img/a.gif", "img/a.gif"},
                                 {"./", "/"},
                                 {"...", "."},
                                 {"/", "/"},
                                 {"//x", "x"},
                                 {"img/a.gif", "img/a.gif"},
                                 {"", ""}});
}

TEST(UrlUtils, UrlDelimiters) {
  EXPECT_TRUE(IsUrlDelimiter(S("a/"), 2));
  EXPECT_FALSE(IsUrlDelimiter(S("a/"), 1));
  EXPECT_FALSE(IsUrlDelimiter(S("a/"), 0));
  EXPECT_FALSE(IsUrlDelimiter(S("a/"), 3));
  CheckText(IncludeTrailingUrlDelimiter, {{"", "/"}, {"a", "a/"}, {"a/", "a/"}});
  CheckText(ExcludeTrailingUrlDelimiter, {{"", ""}, {"a", "a"}, {"a//", "a/"}});
  CheckText(ExcludeLeadingPathDelimiter, {{"/a", "a"}, {"//a", "/a"}, {"a", "a"}, {"", ""}});
}

TEST(UrlUtils, ExtractUrlFileNameAndPath) {
  CheckText(ExtractUrlFileName, {{"http://h/a/b.jpg", "b.jpg"},
                                 {"http://h/a/", ""},
                                 {"mailto:me", "me"},
                                 {"http://h.com:8080", "8080"},
                                 {"name", "name"}});
  CheckText(ExtractUrlPath, {{"no/scheme", "no/scheme"},
                             {"http://h", ""},
                             {"http://h/", ""},
                             {"http://h/pics/2010/a.jpg", "pics/2010/a.jpg"},
                             {"ftp://u:p@h:21/a/b", "a/b"}});
  CheckText(UrlToLocalPath, {{"pics/2010/a.jpg", "pics/2010/a.jpg"}});
}

// The site folder of the window and of kestrup-cli: host and port, never credentials, never a
// way out of the save folder.
TEST(UrlUtils, ExtractSiteFolder) {
  CheckText(ExtractSiteFolder, {{" http://h.test:8080/a/b.html ", "h.test:8080"},
                                {"http://user:secret@h.test:8080/", "h.test:8080"},
                                {"ftp://anonymous@files.test/pub/", "files.test"},
                                {"http://u:p@ss@h.test/", "h.test"},
                                {"http://h.test?mail=a@b.test", "h.test"},
                                {"http://h.test#a@b", "h.test"},
                                {"www.h.test/x", "www.h.test"},
                                {"http://a\\b/x", "a_b"},
                                {"http://../x", ""},
                                {"http://user:pw@./x", ""},
                                {"", ""}});
}

TEST(UrlUtils, ExtractUrlHost) {
  const struct {
    const char *Url;
    bool WithScheme;
    const char *Expected;
  } cases[] = {
      {"  https://host:8080/a/b  ", true, "http://host:8080"},
      {"  https://host:8080/a/b  ", false, "host:8080"},
      {"ftp://u:p@h/x", false, "u:p@h"},
      {"host/x", false, "host"},
      {"host", true, "http://host"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(ExtractUrlHost(S(c.Url), c.WithScheme), S(c.Expected));
  }
}

TEST(UrlUtils, LocalPaths) {
  CheckBool(HasDriveLetter, {{" C:\\x", true}, {"C", false}, {"/x", false}, {"ab:", false}});
  for (const PairCase &c : std::initializer_list<PairCase>{{"/out", "a.jpg", "/out/a.jpg"},
                                                           {"/out/", "/a.jpg", "/out/a.jpg"},
                                                           {"/out", "", "/out/"},
                                                           {"", "a.jpg", "/a.jpg"},
                                                           {"/out", "a\\b", "/out/a\\b"}}) {
    SCOPED_TRACE(c.Second);
    EXPECT_EQ(JoinPath(S(c.First), S(c.Second)), S(c.Expected));
  }
  // (path, base): a blank path gives the base, an absolute one itself, anything else goes below
  // the base untrimmed; a drive letter means nothing here.
  for (const PairCase &c : std::initializer_list<PairCase>{{"", "/base", "/base"},
                                                           {"   ", "/base", "/base"},
                                                           {" /abs/dir ", "/base", "/abs/dir"},
                                                           {"sub", "/base", "/base/sub"},
                                                           {" sub", "/base/", "/base/ sub"},
                                                           {"C:\\x", "/base", "/base/C:\\x"}}) {
    SCOPED_TRACE(c.First);
    EXPECT_EQ(GetFullSavePath(S(c.First), S(c.Second)), S(c.Expected));
  }
}

TEST(UrlUtils, IsIndexPageUrl) {
  const struct {
    const char *Url;
    const char *Host;
    bool Expected;
  } cases[] = {
      {" http://h/Index.html", "http://h", true},
      {"http://h/index.php?x=1", "http://h/", true},
      {"http://h/sub/index.html", "http://h", false},
      {"http://h/indexes", "http://h", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(IsIndexPageUrl(S(c.Url), S(c.Host)), c.Expected);
  }
}

TEST(UrlUtils, ContentTypeAndResponse) {
  CheckBool(IsTextContentType, {{"", true},
                                {"  ", true},
                                {"text/html; charset=utf-8", true},
                                {" TEXT/plain", true},
                                {"application/pdf", false}});
  CheckBool(IsResponseOK, {{"HTTP/1.1 200 ok", true}, {"226 Transfer complete", false}, {"", false}});
}

TEST(UrlUtils, GetUniqueFileNameNumbersTakenNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path() + u'/';
  const QString pic = base + S("pic.jpg");
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), pic);
  Touch(pic);
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), base + S("pic(1).jpg"));
  Touch(base + S("pic(1).jpg"));
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), base + S("pic(2).jpg"));
  EXPECT_EQ(GetUniqueFileName(pic, S("%d")), base + S("pic1.jpg"));

  // The extension is searched in the name only, and a folder of the name counts as taken.
  ASSERT_TRUE(QDir(base).mkpath(S("d.x/readme")));
  EXPECT_EQ(GetUniqueFileName(base + S("d.x/readme"), S("(%d)")), base + S("d.x/readme(1)"));
  EXPECT_EQ(GetUniqueFileName(QString(), S("(%d)")), QString());
}

// The numbering remembers where it stands, but the result is always the first free number: a
// name freed or taken by someone else in between is seen.
TEST(UrlUtils, GetUniqueFileNameKeepsTheFirstFreeNumberAsTheFolderChanges) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path() + u'/';
  const QString pic = base + S("pic.jpg");
  const auto numbered = [&](int AIndex) { return base + QStringLiteral("pic(%1).jpg").arg(AIndex); };
  Touch(pic);
  for (int i = 1; i <= 5; ++i) {
    const QString name = GetUniqueFileName(pic, S("(%d)"));
    ASSERT_EQ(name, numbered(i));
    Touch(name);
    NoteFileNameTaken(name);
  }
  ASSERT_TRUE(QFile::remove(numbered(2)));
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), numbered(2));
  Touch(numbered(2)); // made by someone else: not noted
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), numbered(6));
  Touch(numbered(6));
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), numbered(7));
  // Moved away counts as deleted; other names leaving the folder change nothing.
  ASSERT_TRUE(QFile::rename(numbered(4), base + S("elsewhere.jpg")));
  ASSERT_TRUE(QFile::remove(base + S("elsewhere.jpg")));
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), numbered(4));
  Touch(numbered(4));
  // An offer not taken is offered again.
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), numbered(7));
  // A dangling symbolic link blocks its name as a file does.
  ASSERT_TRUE(QFile::link(base + S("nowhere"), numbered(7)));
  EXPECT_EQ(GetUniqueFileName(pic, S("(%d)")), numbered(8));
}

// Names are cut to fit 255 bytes with the longest number and their extension.
TEST(UrlUtils, FitFileNameKeepsTheExtensionAndWholeCharacters) {
  const QString folder = S("/out/tag/");
  struct Case {
    QString Name;
    QString Expected;
  };
  const QString e = S("\u00e9"); // two bytes in UTF-8
  const Case cases[] = {
      {S("short.jpg"), S("short.jpg")},
      {QString(246, u'a') + S(".jpg"), QString(242, u'a') + S(".jpg")},
      {QString(242, u'a') + S(".jpg"), QString(242, u'a') + S(".jpg")},
      // The cut falls inside a two-byte character: the whole character goes.
      {S("b") + e.repeated(200) + S(".png"), S("b") + e.repeated(120) + S(".png")},
      // An ending longer than 32 bytes is no extension.
      {QString(300, u'c') + S(".") + QString(40, u'x'), QString(246, u'c')},
      {QString(300, u'd'), QString(246, u'd')},
  };
  for (const Case &c : cases) {
    const QString fitted = FitFileName(folder + c.Name, S("(%d)"));
    EXPECT_EQ(fitted, folder + c.Expected) << c.Name.size();
    EXPECT_LE(fitted.mid(folder.size()).toUtf8().size() + 9, 255);
  }
  // Numbered names of a cut name fit, and can be made.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString longName = dir.path() + u'/' + e.repeated(300) + S(".jpg");
  const QString first = GetUniqueFileName(longName, S("(%d)"));
  Touch(first);
  ASSERT_TRUE(QFileInfo::exists(first));
  const QString second = GetUniqueFileName(longName, S("(%d)"));
  Touch(second);
  EXPECT_TRUE(QFileInfo::exists(second));
  EXPECT_TRUE(second.endsWith(S("(1).jpg")));
}

TEST(UrlUtils, SplitQuotedText) {
  const struct {
    const char *Text;
    QStringList Expected;
  } cases[] = {
      {".jpg; png;GIF", {S(".jpg"), S(" png"), S("GIF")}},
      {"a;'b;c';d", {S("a"), S("'b;c'"), S("d")}},
      {"\"x;'y\";z", {S("\"x;'y\""), S("z")}},
      {"a\r\nb\rc\nd", {S("a"), S("b"), S("c"), S("d")}},
      {";; ;", {S(" ")}},
      {"", {}},
      {"'open;end", {S("'open;end")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SplitQuotedText(S(c.Text)), c.Expected);
  }
}

TEST(UrlUtils, IsAbsoluteUrl) {
  CheckBool(IsAbsoluteUrl, {{"http://h", true},
                            {"HTTPS://h/a", true},
                            {"svn+ssh://h", true},
                            {"h.com", false},
                            {"//h/a", false},
                            {"mailto:me@h", false},
                            {"1http://h", false},
                            {"", false}});
}

// A web address typed without its scheme: a host with a dot or a port at its start.
TEST(UrlUtils, IsBareHostUrl) {
  CheckBool(IsBareHostUrl, {{"www.example.com", true},
                            {"example.com/photos/", true},
                            {"127.0.0.1:8080/a.html", true},
                            {"intranet:8080", true},
                            {"http://example.com", false},
                            {"not a url", false},
                            {"htp//x", false},
                            {"photos", false},
                            {"mailto:me@h.test", false},
                            {"", false}});
}

// The reference resolution examples of RFC 3986, section 5.4, and text kept as written.
TEST(UrlUtils, ResolveUrlReference) {
  const char *base = "http://a/b/c/d;p?q";
  for (const TextCase &c : std::initializer_list<TextCase>{{"g:h", "g:h"},
                                                           {"g", "http://a/b/c/g"},
                                                           {"./g", "http://a/b/c/g"},
                                                           {"g/", "http://a/b/c/g/"},
                                                           {"/g", "http://a/g"},
                                                           {"//g", "http://g"},
                                                           {"?y", "http://a/b/c/d;p?y"},
                                                           {"g?y", "http://a/b/c/g?y"},
                                                           {"#s", "http://a/b/c/d;p?q#s"},
                                                           {"g#s", "http://a/b/c/g#s"},
                                                           {"g?y#s", "http://a/b/c/g?y#s"},
                                                           {";x", "http://a/b/c/;x"},
                                                           {"g;x", "http://a/b/c/g;x"},
                                                           {"", "http://a/b/c/d;p?q"},
                                                           {".", "http://a/b/c/"},
                                                           {"./", "http://a/b/c/"},
                                                           {"..", "http://a/b/"},
                                                           {"../", "http://a/b/"},
                                                           {"../g", "http://a/b/g"},
                                                           {"../..", "http://a/"},
                                                           {"../../g", "http://a/g"},
                                                           {"../../../g", "http://a/g"},
                                                           {"../../../../g", "http://a/g"},
                                                           {"/./g", "http://a/g"},
                                                           {"/../g", "http://a/g"},
                                                           {"g.", "http://a/b/c/g."},
                                                           {".g", "http://a/b/c/.g"},
                                                           {"g..", "http://a/b/c/g.."},
                                                           {"..g", "http://a/b/c/..g"},
                                                           {"./../g", "http://a/b/g"},
                                                           {"./g/.", "http://a/b/c/g/"},
                                                           {"g/./h", "http://a/b/c/g/h"},
                                                           {"g/../h", "http://a/b/c/h"},
                                                           {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
                                                           {"g;x=1/../y", "http://a/b/c/y"},
                                                           {"g?y/./x", "http://a/b/c/g?y/./x"},
                                                           {"g#s/../x", "http://a/b/c/g#s/../x"},
                                                           {"http:g", "http:g"}}) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(ResolveUrlReference(S(base), S(c.Input)), S(c.Expected));
  }
  for (const PairCase &c :
       std::initializer_list<PairCase>{{"http://Host.COM", "A%20b.JPG", "http://Host.COM/A%20b.JPG"},
                                       {"http://h/g/", "\xe5\x9b\xbe.jpg", "http://h/g/\xe5\x9b\xbe.jpg"},
                                       {"https://h/g/p.html", "//cdn/x.jpg", "https://cdn/x.jpg"},
                                       {"h.com/dir/", "a.jpg", "a.jpg"}}) {
    SCOPED_TRACE(c.Second);
    EXPECT_EQ(ResolveUrlReference(S(c.First), S(c.Second)), S(c.Expected));
  }
}
