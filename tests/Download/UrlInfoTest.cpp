#include "Lib/Download/yUrlInfo.h"

#include "Lib/platform/yLangStr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QString S(const char *AText) { return QString::fromUtf8(AText); }

QStringList Entries(const TyaFileTypes &ATypes) {
  QStringList entries;
  for (int i = 0; i < ATypes.Count(); ++i)
    entries.append(ATypes.GetFileType(i));
  return entries;
}

struct BoolCase {
  const char *Input;
  bool Expected;
};

} // namespace

TEST(FileTypes, TheEightGroupsInOrder) {
  const struct {
    const char *Name;
    const char *DisplayName;
    const char *Text;
  } groups[] = {
      {"Image", "Image Files", ".jpg;.jpeg;.bmp;.png;.jpe"},
      {"Audio", "Audio Files", ".mp3;.wma;.wav;.mid;.midi;.mp2;.au;.snd;.ogg;.ram;.aiff;.sgt;.asf;.rmi"},
      {"Video", "Video Files", ".rmvb;.avi;.mpeg;.mpg;.mov;.mpe;.swf"},
      {"HTML", "HTML Files",
       ".html;.htm;.xml;.php;.php3;.asp;.aspx;.jsp;.mspx;.js;.css;.xsl;.shtml;.shtm;.cfm;.htx;.nsf;.phtml;.frm;.wml"},
      {"Archive", "Archive Files", ".zip;.rar;.arj;.lha;.gz;.z;.iso;.cab"},
      {"Docs", "Doc Files", ".doc;.xls;.pdf;.docx;.xlsx;.ppt;.pptx;.txt;.mdb"},
      {"Executables", "Executable Files", ".exe;.com"},
      {"Graphic", "Graphic Files", ".ico;.psd;.psp;.tif;.tiff;.wmf;.cur;.ani;.gif"},
  };
  TyaUrlInfo *info = GetUrlInfo();
  ASSERT_EQ(info->Count(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(groups[i].Name);
    const TyaFileTypes *types = info->GetFileTypes(i);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->Name(), S(groups[i].Name));
    EXPECT_EQ(types->DisplayName(), S(groups[i].DisplayName));
    EXPECT_EQ(types->Text(), S(groups[i].Text));
    EXPECT_TRUE(types->Description().isEmpty());
    EXPECT_EQ(info->GetFileTypesByName(S(groups[i].Name).toLower()), types);
  }
  EXPECT_EQ(info->GetDefaultFileTypes(), S(".jpg;.jpeg;.bmp;.png;.jpe"));
  EXPECT_EQ(info->GetFileTypesByName(S("Pictures")), nullptr);
  EXPECT_EQ(info->GetFileTypes(8), nullptr);
  EXPECT_FALSE(info->CheckIndex(-1));
  EXPECT_TRUE(info->CheckIndex(7));
  EXPECT_FALSE(info->CheckIndex(8));
}

TEST(FileTypes, DisplayNameFollowsTheLanguage) {
  SetLangTable({{S("RSIMAGEFILETYPESNAME"), S("Bilder")}});
  EXPECT_EQ(TyaImageFileTypes().DisplayName(), S("Bilder"));
  EXPECT_EQ(TyaAudioFileTypes().DisplayName(), S("Audio Files"));
  ClearLangTable();
  EXPECT_EQ(TyaImageFileTypes().DisplayName(), S("Image Files"));
}

TEST(FileTypes, CheckExists) {
  const TyaImageFileTypes image;
  for (const BoolCase &c : std::initializer_list<BoolCase>{{"JPG", true},
                                                           {".jpg", true},
                                                           {" .Jpg ", true},
                                                           {"", false},
                                                           {"   ", false},
                                                           {".gif", false},
                                                           {"jp", false}}) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(image.CheckExists(S(c.Input)), c.Expected);
  }
  const TyaAudioFileTypes audio;
  for (const BoolCase &c : std::initializer_list<BoolCase>{{"http://h/get.php?f=song.mp3", true},
                                                           {"http://h/song.mp3?id=1", false},
                                                           {"http://h/play?f=song.mp3&x=1", false},
                                                           {"http://h/dir.mp3/", false},
                                                           {"http://h/SONG.MP3", true}}) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(audio.CheckExistsByUrl(S(c.Input)), c.Expected);
  }
}

TEST(FileTypes, WritingText) {
  const struct {
    const char *Text;
    QStringList Entries;
    const char *ReadBack;
  } cases[] = {
      {"", {}, ""},
      {";;", {}, ""},
      {"a; ;b", {S(".a"), S("."), S(".b")}, ".a;.;.b"},
      {".jpg; png;GIF", {S(".jpg"), S(".png"), S(".GIF")}, ".jpg;.png;.GIF"},
      {".jpg\r\n.png\n", {S(".jpg"), S(".png")}, ".jpg;.png"},
      {".a;.A", {S(".a"), S(".A")}, ".a;.A"},
  };
  TyaFileTypes types;
  types.SetText(S(".old"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    types.SetText(S(c.Text));
    EXPECT_EQ(Entries(types), c.Entries);
    EXPECT_EQ(types.IsEmpty(), c.Entries.isEmpty());
    EXPECT_EQ(types.Text(), S(c.ReadBack));
  }
  EXPECT_TRUE(types.Name().isEmpty());
  EXPECT_TRUE(types.DisplayName().isEmpty());
}

TEST(UrlInfo, Classification) {
  const TyaUrlInfo *info = GetUrlInfo();
  for (const BoolCase &c : std::initializer_list<BoolCase>{
           {" https://x", true}, {"HTTP://x", true}, {"ftp://x", false}, {"", false}, {"  ", false}}) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(info->IsHttpUrl(S(c.Input)), c.Expected);
  }
  for (const BoolCase &c : std::initializer_list<BoolCase>{
           {"http://h", true}, {"http://h/", false}, {"h.com", true}, {"h.com/a", false}, {"http://h:80", true}}) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(info->IsFirstPage(S(c.Input)), c.Expected);
  }
  for (const BoolCase &c : std::initializer_list<BoolCase>{{"http://h/a.htm", false},
                                                           {"http://h/a.php", false},
                                                           {"http://h/a.js", false},
                                                           {"http://h/a.unknownext", false},
                                                           {"http://h/dir/", false},
                                                           {"http://www.h.com", false},
                                                           {"http://h/a.zip", true},
                                                           {"http://h/a.mp3", true},
                                                           {"http://h/a.JPG", true},
                                                           {"http://h/a.gif", true}}) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(info->IsFinalPage(S(c.Input)), c.Expected);
  }
  EXPECT_TRUE(info->CheckFileExt(S(".GIF")));
  EXPECT_FALSE(info->CheckFileExt(S(".foo")));
}

TEST(UrlInfo, GetComineUrl) {
  const TyaUrlInfo *info = GetUrlInfo();
  EXPECT_EQ(info->GetComineUrl(QString(), S("../a.jpg")), S("../a.jpg"));
  EXPECT_EQ(info->GetComineUrl(S("http://h"), S("../a.jpg")), S("http://h/a.jpg"));
  EXPECT_EQ(info->GetComineUrl(S("http://h/"), S("/a.jpg")), S("http://h/a.jpg"));
}

// (link, base, expected). The base is a page URL, a scheme-and-host text or empty.
TEST(UrlInfo, CheckUrl) {
  const struct {
    const char *Url;
    const char *Base;
    const char *Expected;
  } cases[] = {
      // Trimming, spaces, known schemes and "www" come first whatever the base.
      {"   ", "http://h", "   "},
      {" a b.jpg ", "http://h", "http://h/a%20b.jpg"},
      {"HTTPS://x/a b", "http://h/g/p.html", "HTTPS://x/a%20b"},
      {"mailto:me@h", "http://h/g/p.html", "mailto:me@h"},
      {"ftp://x/../a", "http://h/g/p.html", "ftp://x/../a"},
      {"www.x.com/a//b.jpg", "http://h/g/p.html", "http://www.x.com/a/b.jpg"},
      {"WWW.x.com", "", "http://WWW.x.com"},
      // A scheme-and-host base: the ordinary relative forms join below the host.
      {"a.jpg", "http://h", "http://h/a.jpg"},
      {"/a.jpg", "http://h", "http://h/a.jpg"},
      {"../img/a.gif", "http://h", "http://h/img/a.gif"},
      {"./x/a.jpg", "http://h", "http://h/x/a.jpg"},
      {"//cdn.h/x.jpg", "http://h", "http://cdn.h/x.jpg"},
      // A page base: resolved as a browser resolves it.
      {"a.jpg", "http://h/gallery/index.html", "http://h/gallery/a.jpg"},
      {"../x.jpg", "http://h/gallery/index.html", "http://h/x.jpg"},
      {"/x.jpg", "http://h/gallery/index.html", "http://h/x.jpg"},
      {"//cdn.h/x.jpg", "http://h/gallery/index.html", "http://cdn.h/x.jpg"},
      {"//cdn.h/x.jpg", "https://h/gallery/index.html", "https://cdn.h/x.jpg"},
      {"?p=2", "http://h/gallery/index.html", "http://h/gallery/index.html?p=2"},
      {"#top", "http://h/gallery/index.html", "http://h/gallery/index.html#top"},
      {"sub/./a/../b.jpg", "http://h/gallery/", "http://h/gallery/sub/b.jpg"},
      {"a b.jpg", "http://h/gallery/index.html", "http://h/gallery/a%20b.jpg"},
      {"javascript:void(0)", "http://h/gallery/index.html", "javascript:void(0)"},
      // Hostile links cannot climb above the host.
      {"../../../../etc/passwd", "http://h/gallery/index.html", "http://h/etc/passwd"},
      {"/../../x.jpg", "http://h/", "http://h/x.jpg"},
      // No base: "//" collapsed and the relative prefix dropped.
      {"img/a.gif", "", "http://img/a.gif"},
      {"//cdn/x.jpg", "", "http://cdn/x.jpg"},
      {"../a//b.jpg", "", "http://a/b.jpg"},
      // A base that is no URL is joined as text.
      {"../a//b.jpg", "h.com", "h.com/a/b.jpg"},
  };
  const TyaUrlInfo *info = GetUrlInfo();
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Url) + " on " + c.Base);
    QString url = S(c.Url);
    info->CheckUrl(url, S(c.Base));
    EXPECT_EQ(url, S(c.Expected));
  }
}

TEST(UrlInfo, CheckForceFileDir) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path() + u'/';
  TyaUrlInfo *info = GetUrlInfo();
  EXPECT_TRUE(info->CheckForceFileDir(base + S("a/b/c/file.jpg")));
  EXPECT_TRUE(QFileInfo(base + S("a/b/c")).isDir());
  EXPECT_TRUE(info->CheckForceFileDir(base + S("a/b/c/other.jpg")));
  EXPECT_FALSE(info->CheckForceFileDir(S("file.jpg")));
  EXPECT_FALSE(info->CheckForceFileDir(QString()));
  // A file where a folder should be.
  QFile blocker(base + S("f"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(info->CheckForceFileDir(base + S("f/x/y.jpg")));
}

TEST(UrlInfo, CheckForceFileDirFromManyThreads) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.path() + S("/t/u/v/w/x.jpg");
  std::vector<int> results(8, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = GetUrlInfo()->CheckForceFileDir(name); });
  for (std::thread &thread : threads)
    thread.join();
  for (int result : results)
    EXPECT_EQ(result, 1);
}
