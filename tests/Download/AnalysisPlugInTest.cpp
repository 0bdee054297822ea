// Parse plug-ins: loading from the "Plugins" folder, host look-up, and the example plug-in's
// exports.
#include "Lib/Download/yUrlPlugIns.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QString ExamplePlugIn() { return QStringLiteral(KESTRUP_BIN_DIR "/Plugins/lazylinks.so"); }

// A program folder whose "Plugins" folder holds the example plug-in under the given names, with
// its settings file.
void InstallPlugIns(const TestHome &AHome, const QStringList &ANames, const QByteArray &ASettings) {
  QDir().mkpath(AHome.Path() + QStringLiteral("Plugins"));
  for (const QString &name : ANames)
    ASSERT_TRUE(QFile::copy(ExamplePlugIn(), AHome.Path() + QStringLiteral("Plugins/") + name)) << name.toStdString();
  AHome.WriteFile(QStringLiteral("Plugins/lazylinks.ini"), ASettings);
}

} // namespace

TEST(AnalysisPlugIn, LoadsLibrariesOfThePlatformExtensionInAnyCase) {
  TestHome home;
  InstallPlugIns(home, {QStringLiteral("lazylinks.so"), QStringLiteral("Second.SO")},
                 "Hosts=http://a.test/;http://b.test:8080;http://c.test/path\nIncludeTitle=1\nCodePage=1251\n");
  home.WriteFile(QStringLiteral("Plugins/readme.txt"), "not a plug-in");

  TyaParsePlugInController controller;
  controller.Load();
  ASSERT_EQ(controller.PlugInCount(), 2);
  auto *first = static_cast<TyaParsePlugInItem *>(controller.PlugIns().Items(0));
  EXPECT_TRUE(first->Loaded());
  EXPECT_TRUE(first->UrlIncludeTitle());
  ASSERT_TRUE(first->Encoding().has_value());
  EXPECT_EQ(first->Encoding()->Name(), QByteArray("CP1251"));

  // The key is always "http://" + host with its port; a trailing "/" on the line matches, a
  // path never does; the first item loaded wins.
  const struct {
    const char *Url;
    bool Found;
  } cases[] = {{"https://a.test/x/y.html", true}, {"http://A.TEST", true},         {"http://b.test:8080/p", true},
               {"http://b.test/p", false},        {"http://c.test/path/z", false}, {"http://d.test/", false}};
  for (const auto &c : cases)
    EXPECT_EQ(controller.GetParseItemByUrl(QString::fromLatin1(c.Url)), c.Found ? first : nullptr) << c.Url;

  controller.DisableItem(0);
  EXPECT_EQ(controller.GetParseItemByUrl(QStringLiteral("http://a.test/")), controller.PlugIns().Items(1));
  controller.UnLoad();
  EXPECT_FALSE(first->Loaded());
  EXPECT_EQ(controller.GetParseItemByUrl(QStringLiteral("http://a.test/")), nullptr);
}

TEST(AnalysisPlugIn, ParseReturnsLinksWithOrWithoutTitles) {
  for (const bool titles : {true, false}) {
    TestHome home;
    InstallPlugIns(home, {QStringLiteral("lazylinks.so")},
                   QByteArray("Hosts=http://a.test\nIncludeTitle=") + (titles ? "1" : "0") + "\n");
    TyaParsePlugInController controller;
    controller.Load();
    TyaParsePlugInItem *item = controller.GetParseItemByUrl(QStringLiteral("http://a.test/g.html"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Encoding().has_value());
    const QByteArray result = item->Parse(
        QStringLiteral("http://a.test/g.html"),
        QString::fromUtf8("<img data-src='p1.jpg' data-title='Фото'><a href=x.html><div data-src=\"a.html\">"));
    EXPECT_EQ(result, titles ? QByteArray("p1.jpg\x10"
                                          "Фото\r\na.html\x10\r\n")
                             : QByteArray("p1.jpg\r\na.html\r\n"));
  }
}

TEST(AnalysisPlugIn, MissingFolderOrUnloadableFileGivesNoPlugIn) {
  TestHome home;
  TyaParsePlugInController controller;
  controller.Load();
  EXPECT_EQ(controller.PlugInCount(), 0);

  home.WriteFile(QStringLiteral("Plugins/broken.so"), "not a library");
  controller.Load();
  ASSERT_EQ(controller.PlugInCount(), 1);
  EXPECT_FALSE(controller.PlugIns().Items(0)->Loaded());
  EXPECT_EQ(controller.GetParseItemByUrl(QStringLiteral("http://a.test/")), nullptr);
}
