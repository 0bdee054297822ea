// Window hosting and common commands: the embedded form of a class is made once, the client
// master reads the settings at once and writes them when freed, the default task by its
// resource name, and the common font's fall-backs.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QUrl>
#include <QVBoxLayout>

#include "Lib/UI/yClientMaster.h"
#include "Lib/UI/yCommonMaster.h"
#include "Lib/UI/yFormBase.h"
#include "Lib/core/yApp.h"
#include "Lib/platform/yAssert.h"
#include "Lib/platform/yLangStr.h"
#include "app/uClientMaster.h"
#include "app/uUtils.h"
#include "app/yTask.h"
#include "tests/support/TestHome.h"

namespace {
class ClientMasterTest : public ::testing::Test {
protected:
  void TearDown() override {
    FreeClientMaster();
    ClearLangTable();
  }
  TestHome FHome;
};

TEST_F(ClientMasterTest, EmbeddedFormIsMadeOnceAndStaysWhereItWasFirstPlaced) {
  QWidget first;
  QWidget second;
  TyaClientMaster &master = ClientMaster();
  auto *form = master.GetClientInstance<TfrmBase>(&first);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(master.GetClientInstance<TfrmBase>(&second), form);
  EXPECT_EQ(form->parentWidget(), &first);
  EXPECT_FALSE(form->isWindow());
  EXPECT_EQ(first.layout()->indexOf(form), 0);
  EXPECT_EQ(master.Count(), 1);
  EXPECT_THROW(master.GetClientInstance(nullptr, &first), EAssertionFailure);
}

TEST_F(ClientMasterTest, SettingsAreReadAtOnceAndWrittenWhenTheMasterIsFreed) {
  FHome.WriteFile(QStringLiteral("Settings.ini"), "[Default]\r\nDownloadCount=4\r\n");
  EXPECT_EQ(ClientMaster().Settings().DownloadCount(), 4);
  ClientMaster().Settings().SetDownloadCount(7);
  FreeClientMaster();
  TyaDownloadSettings reread;
  reread.Read();
  EXPECT_EQ(reread.DownloadCount(), 7);
}

TEST_F(ClientMasterTest, BlankTaskNameSelectsTheTaskNamedDefaultEvenWhenTranslated) {
  SetLangTable({{QStringLiteral("rsTaskNameDefault"), QStringLiteral("Standard")}});
  FHome.WriteFile(QStringLiteral("Tasks/Default.tsk"), "[Default]\r\nUrl=http://127.0.0.1/a\r\n");
  FHome.WriteFile(QStringLiteral("Tasks/Other.tsk"), "[Default]\r\nUrl=http://127.0.0.1/b\r\n");
  ClientMaster().InitTaskManager(QStringLiteral("   "));
  ASSERT_NE(ClientMaster().TaskManager().CurItem(), nullptr);
  EXPECT_EQ(ClientMaster().TaskManager().CurItem()->Name(), QStringLiteral("Default"));

  ClientMaster().InitTaskManager(QStringLiteral("Other"));
  EXPECT_EQ(ClientMaster().TaskManager().CurItem()->Name(), QStringLiteral("Other"));
  // An unknown name leaves the choice to the default rule.
  ClientMaster().InitTaskManager(QStringLiteral("Missing"));
  ASSERT_NE(ClientMaster().TaskManager().CurItem(), nullptr);
  EXPECT_NE(ClientMaster().TaskManager().CurItem()->Name(), QStringLiteral("Missing"));
}

// A blank name is "Tahoma"; a family the system lacks gives the desktop's font.
TEST(CommonMasterTest, FontFallsBackOnBlankOrMissingNameAndSizeNotAboveZero) {
  const QString desktop = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  TyaCommonMaster master;
  master.SetFontName(QStringLiteral("   "));
  master.SetFontSize(0);
  EXPECT_EQ(master.FontName(), QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ? QStringLiteral("Tahoma") : desktop);
  master.SetFontName(QStringLiteral("No Such Font Family"));
  EXPECT_EQ(master.FontName(), desktop);
  EXPECT_EQ(master.FontSize(), 9);
  master.SetFontSize(-3);
  EXPECT_EQ(master.FontSize(), 9);
  master.SetFontName(QStringLiteral("DejaVu Sans"));
  master.SetFontSize(14);
  EXPECT_EQ(master.FontName(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(master.FontSize(), 14);
}

TEST(CommonMasterTest, FormTakesTheCommonFontWhenShown) {
  CommonMaster().SetFontName(QStringLiteral("DejaVu Sans"));
  CommonMaster().SetFontSize(13);
  TfrmBase form;
  form.show();
  EXPECT_EQ(form.font().family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(form.font().pointSize(), 13);
  CommonMaster().SetFontName(QString());
  CommonMaster().SetFontSize(0);
}

TEST(CommonMasterTest, HelpAndHomePageOpenTheAddressesOfTheApplicationInformation) {
  TestHome home;
  TyaCommonMaster master;
  QStringList opened;
  master.SetUrlOpener([&opened](const QString &AUrl) {
    opened << AUrl;
    return true;
  });
  // Help opens the help address; without one, the guide shipped in the program folder.
  const QString guide = QUrl::fromLocalFile(home.Path() + QStringLiteral("README.md")).toString();
  const struct {
    const char *Address;
    bool Guide;
    QString Opened;
  } cases[] = {{"https://help.example/kestrup", true, QStringLiteral("https://help.example/kestrup")},
               {"  ", true, guide},
               {"", false, QString()}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Address);
    QFile::remove(home.Path() + QStringLiteral("README.md"));
    if (c.Guide)
      home.WriteFile(QStringLiteral("README.md"), "# Kestrup\n");
    AppInfo().SetOnlineHelp(QString::fromLatin1(c.Address));
    opened.clear();
    master.DoHelp();
    EXPECT_EQ(opened, c.Opened.isEmpty() ? QStringList() : QStringList{c.Opened});
  }
  AppInfo().SetOnlineHelp(QString());
  opened.clear();
  master.DoGotoHomePage();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_FALSE(opened.at(0).isEmpty());
  // Without a registered About box the command does nothing.
  EXPECT_EQ(master.DoAbout(), nullptr);
  QWidget *shown = nullptr;
  master.SetAboutBoxClass([&shown](QWidget *AParent) {
    shown = new QWidget(AParent, Qt::Dialog);
    return shown;
  });
  EXPECT_EQ(master.DoAbout(), shown);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_TRUE(shown->isModal());
  shown->close();
}
} // namespace
