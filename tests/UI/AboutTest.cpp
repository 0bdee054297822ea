// The About box: its labels from App.xml, what its clicks do, and the support mail handed to the
// desktop's mail program.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include "Lib/UI/yCommonMaster.h"
#include "Lib/core/yApp.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yStringList.h"
#include "app/axAbout.h"
#include "tests/support/TestHome.h"

namespace {
// A desktop that records what the mail asked of it.
struct FakeDesktop {
  QString Command;
  bool Starts = true;
  bool OpensUrls = true;
  QString Program;
  QStringList Arguments;
  QList<QUrl> Urls;

  TyaMailServices Services() {
    return {[this](const QString &AProgram) { return AProgram == QLatin1String("xdg-email") ? Command : QString(); },
            [this](const QString &AProgram, const QStringList &AArguments) {
              Program = AProgram;
              Arguments = AArguments;
              return Starts;
            },
            [this](const QUrl &AUrl) {
              Urls << AUrl;
              return OpensUrls;
            }};
  }
};

TyaStringList Fields(std::initializer_list<std::pair<const char *, const char *>> AFields) {
  TyaStringList fields;
  for (const auto &[name, value] : AFields)
    fields.Add(QLatin1String(name) + QLatin1Char('=') + QString::fromUtf8(value));
  return fields;
}

QStringList Strings(std::initializer_list<const char *> ATexts) {
  QStringList strings;
  for (const char *text : ATexts)
    strings << QString::fromUtf8(text);
  return strings;
}

TEST(SupportMail, BuildsTheCommandAndTheAddressFromEachField) {
  const struct {
    TyaStringList Fields;
    QStringList Arguments;
    const char *Url;
  } cases[] = {
      {Fields({{"to", "support@morvale.example"}, {"subject", "For Tech Support"}}),
       Strings({"--utf8", "--subject", "For Tech Support", "support@morvale.example"}),
       "mailto:support@morvale.example?subject=For%20Tech%20Support"},
      {Fields({{"subject", "Hi & bye"}, {"body", "a=b\nc?d \xC3\xBC"}}),
       Strings({"--utf8", "--subject", "Hi & bye", "--body", "a=b\nc?d \xC3\xBC"}),
       "mailto:?subject=Hi%20%26%20bye&body=a%3Db%0Ac%3Fd%20%C3%BC"},
      // Attachments count from 0 up to the first gap; only the command can carry them.
      {Fields({{"to", "a@b.example"},
               {"attachment0", "/tmp/one.txt"},
               {"attachment1", "/tmp/two words.png"},
               {"attachment3", "/tmp/after-gap"}}),
       Strings({"--utf8", "--attach", "/tmp/one.txt", "--attach", "/tmp/two words.png", "a@b.example"}),
       "mailto:a@b.example"},
      {Fields({{"to", "--help"}}), Strings({"--utf8", "mailto:--help"}), "mailto:--help"},
      {TyaStringList(), Strings({"--utf8"}), "mailto:"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Fields.Text().toStdString());
    EXPECT_EQ(MailCommandArguments(c.Fields), c.Arguments);
    EXPECT_EQ(MailUrl(c.Fields).toEncoded(), QByteArray(c.Url));
  }
}

TEST(SupportMail, GoesThroughTheCommandWhenInstalledElseTheDesktop) {
  const TyaStringList fields = Fields({{"to", "x@y.example"}, {"attachment0", "/tmp/log.txt"}});
  FakeDesktop desktop;
  desktop.Command = QStringLiteral("/usr/bin/xdg-email");
  EXPECT_EQ(SendMail(fields, desktop.Services()), ymrSuccess);
  EXPECT_EQ(desktop.Program, QStringLiteral("/usr/bin/xdg-email"));
  EXPECT_EQ(desktop.Arguments, MailCommandArguments(fields));
  EXPECT_TRUE(desktop.Urls.isEmpty());
  desktop.Starts = false;
  EXPECT_EQ(SendMail(fields, desktop.Services()), ymrFailure);

  desktop.Command.clear();
  EXPECT_EQ(SendMail(fields, desktop.Services()), ymrSuccess);
  ASSERT_EQ(desktop.Urls.size(), 1);
  EXPECT_EQ(desktop.Urls[0].toEncoded(), QByteArray("mailto:x@y.example"));
  desktop.OpensUrls = false;
  EXPECT_EQ(SendMail(fields, desktop.Services()), ymrUserAbort) << "no mail program";
}

class AboutTest : public ::testing::Test {
protected:
  void SetUp() override {
    const QByteArray program = QCoreApplication::applicationName().toUtf8();
    FHome.WriteFile(QStringLiteral("App.xml"),
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Application>\r\n  <" + program + " Name=\"" +
                        program +
                        "\" DisplayName=\"Kestrup\" Version=\"1.2.3\" Mail=\"help@morvale.example\" "
                        "Home=\"https://www.morvale.example/kestrup\"/>\r\n</Application>\r\n");
    AppInfo().Read();
    CommonMaster().SetUrlOpener([this](const QString &AUrl) {
      FOpened << AUrl;
      return true;
    });
    FBox = std::make_unique<TaxfrmAbout>();
    FBox->SetMailServices(FDesktop.Services());
    FDesktop.Command = QStringLiteral("/usr/bin/xdg-email");
    FBox->show();
  }
  void TearDown() override {
    CommonMaster().SetUrlOpener([](const QString &) { return false; });
  }
  QLabel *Label(const char *AName) const { return FBox->findChild<QLabel *>(QLatin1String(AName)); }

  TestHome FHome;
  QStringList FOpened;
  FakeDesktop FDesktop;
  std::unique_ptr<TaxfrmAbout> FBox;
};

TEST_F(AboutTest, LabelsComeFromAppXml) {
  const std::tuple<const char *, const char *, const char *, int, bool> labels[] = {
      {"lblAppName", "Kestrup", "Courier New", 32, false},
      {"lblMorvale", "MORVALE", "Courier New", 32, true},
      {"lblVersion", "Version: 1.2.3", "Verdana", 15, false},
      {"lblMail", "help@morvale.example", "Verdana", 15, false},
      {"lblHome", "https://www.morvale.example/kestrup", "Verdana", 15, false}};
  for (const auto &[name, text, family, pixels, italic] : labels) {
    SCOPED_TRACE(name);
    const QLabel *label = Label(name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QLatin1String(text));
    EXPECT_EQ(label->font().family(), QLatin1String(family));
    EXPECT_EQ(label->font().pixelSize(), pixels);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().italic(), italic);
  }
  EXPECT_EQ(FBox->windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(FBox->size(), QSize(445, 288));
}

TEST_F(AboutTest, LanguageSwitchTranslatesTheOpenBox) {
  SetLangTable({{QStringLiteral("rsAbout"), QStringLiteral("\u00DCber")},
                {QStringLiteral("rsVersion"), QStringLiteral("Fassung %s")}});
  BroadcastLanguageChange();
  ClearLangTable();
  EXPECT_EQ(FBox->windowTitle(), QStringLiteral("\u00DCber"));
  EXPECT_EQ(Label("lblVersion")->text(), QStringLiteral("Fassung 1.2.3"));
}

TEST_F(AboutTest, LinksActAndLeaveTheBoxOpen) {
  QTest::mouseClick(Label("lblHome"), Qt::LeftButton);
  QTest::mouseClick(Label("lblMorvale"), Qt::LeftButton);
  EXPECT_EQ(FOpened, QStringList(2, QStringLiteral("https://www.morvale.example/kestrup")));
  QTest::mouseClick(Label("lblMail"), Qt::LeftButton);
  EXPECT_EQ(FDesktop.Arguments, Strings({"--utf8", "--subject", "For Tech Support", "help@morvale.example"}));
  // Labels without an action ignore clicks.
  QTest::mouseClick(Label("lblAppName"), Qt::LeftButton);
  QTest::mouseClick(Label("lblVersion"), Qt::LeftButton);
  EXPECT_TRUE(FBox->isVisible());
  EXPECT_EQ(FOpened.size(), 2);
}

TEST_F(AboutTest, ClickOnTheBackgroundCloses) {
  QTest::mouseClick(FBox->findChild<QGroupBox *>(QStringLiteral("GBMain")), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_FALSE(FBox->isVisible());
  FBox->show();
  QTest::mouseClick(FBox.get(), Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_FALSE(FBox->isVisible());
}

TEST_F(AboutTest, CommonAboutCommandOpensTheBoxOnceRegistered) {
  RegisterAboutBox();
  QWidget *box = CommonMaster().DoAbout();
  ASSERT_NE(qobject_cast<TaxfrmAbout *>(box), nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->isModal());
  box->close();
}
} // namespace
