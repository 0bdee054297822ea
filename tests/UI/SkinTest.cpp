// Skins: listing the ".skinres" files, applying one to the application, and the failures that
// keep the current look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "Lib/UI/ySkin.h"
#include "Lib/platform/yProgramFolder.h"
#include "Lib/platform/yStringList.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QTemporaryDir>

namespace {
// Runs the skin controller on a temporary program folder and checks its list of skins, the
// application's style sheet and the number of change notifications. SetUp writes the skin files
// before it creates the controller, because the controller lists the folder as it is constructed;
// later changes on disk are seen only after LoadSkins() or by a new controller. A successful
// ChangeSkin() sets the style sheet and calls the handler once, while an unknown skin returns
// false and an unreadable one throws, both leaving look and count alone. The style sheet belongs
// to the application, so tests have to clear it afterwards.
class SkinTest : public ::testing::Test {
protected:
  void SetUp() override {
    FHome.WriteFile(QStringLiteral("Skins/Black.skinres"), "QWidget#probe { color: white; }");
    FHome.WriteFile(QStringLiteral("Skins/Sky Blue.SKINRES"), "QWidget#probe { color: navy; }");
    FHome.WriteFile(QStringLiteral("Skins/readme.txt"), "not a skin");
    // Of the four entries in Skins only two are skins: the text file has the wrong extension, and
    // a folder doesn't count even when its name ends in .skinres, nor is it searched.
    FHome.WriteFile(QStringLiteral("Skins/Folder.skinres/inner.skinres"), "inside a folder");
    FController = std::make_unique<TyaSkinController>();
    FController->SetOnChangePainterData([this](TyaSkinController *ASender) {
      EXPECT_EQ(ASender, FController.get());
      ++FChanges;
    });
  }
  // Without this the last skin would carry over into whichever test runs next in the same process.
  void TearDown() override { qApp->setStyleSheet(QString()); }

  TestHome FHome;
  std::unique_ptr<TyaSkinController> FController;
  int FChanges = 0;
};

TEST_F(SkinTest, ListsSkinFilesByNameAndFindsThemWithoutRegardToCase) {
  ASSERT_EQ(FController->SkinCount(), 2);
  TyaStringList names;
  // ToStrings() must replace what the list held; if it appended, the count would be 3.
  names.Add(QStringLiteral("stale"));
  FController->ToStrings(names);
  names.Sort();
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), QStringLiteral("Black"));
  EXPECT_EQ(names.Strings(1), QStringLiteral("Sky Blue"));

  const TyaSkinItem *black = FController->Skins().GetSkinItem(QStringLiteral("black"));
  ASSERT_NE(black, nullptr);
  // The lookup ignores case, but the item keeps the spelling of its file name.
  EXPECT_EQ(black->SkinName(), QStringLiteral("Black"));
  EXPECT_EQ(black->FileName(), FHome.Path() + QStringLiteral("Skins/Black.skinres"));

  // An open window takes the skin at once.
  QLabel probe(QStringLiteral("text"));
  // The test skins style only a widget with this object name, so the label needs it to be
  // affected.
  probe.setObjectName(QStringLiteral("probe"));
  probe.show();
  ASSERT_TRUE(FController->ChangeSkin(QStringLiteral("BLACK")));
  EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget#probe { color: white; }"));
  EXPECT_EQ(probe.palette().color(probe.foregroundRole()), QColor(Qt::white));
  EXPECT_EQ(FChanges, 1);
}

TEST_F(SkinTest, ApplyingByIndexSetsTheStyleSheetOnEveryWindow) {
  // The order of the skins is not assumed: with two of them, Sky Blue is at 1 if it isn't at 0.
  const int sky = FController->Skins().GetSkinItem(0)->SkinName() == QLatin1String("Sky Blue") ? 0 : 1;
  ASSERT_TRUE(FController->ChangeSkin(sky));
  EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget#probe { color: navy; }"));
  EXPECT_EQ(FChanges, 1);
}

TEST_F(SkinTest, UnknownSkinsChangeNothing) {
  // A style sheet that no skin contains, so that both applying a skin and clearing the sheet would
  // be noticed.
  qApp->setStyleSheet(QStringLiteral("QWidget { color: red; }"));
  // Valid indexes are 0 and 1, so 2 is the first one past the end.
  for (int index : {-1, 2, 100})
    EXPECT_FALSE(FController->ChangeSkin(index)) << index;
  for (const QString &name : {QStringLiteral("Pink"), QString(), QStringLiteral("readme")})
    EXPECT_FALSE(FController->ChangeSkin(name)) << name.toStdString();
  EXPECT_FALSE(FController->CheckIndex(2));
  EXPECT_EQ(FChanges, 0);
  EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget { color: red; }"));
}

TEST_F(SkinTest, UnreadableSkinFileIsAnErrorThatKeepsTheLook) {
  ASSERT_TRUE(FController->ChangeSkin(QStringLiteral("Black")));
  // The skin was listed in SetUp and stays in the list, so the name is still found and only
  // reading its file fails. That is why an exception is expected here and not false.
  ASSERT_TRUE(QFile::remove(FHome.Path() + QStringLiteral("Skins/Sky Blue.SKINRES")));
  EXPECT_THROW(FController->ChangeSkin(QStringLiteral("Sky Blue")), TyaSkinError);
  EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget#probe { color: white; }"));
  EXPECT_EQ(FChanges, 1);
}

TEST_F(SkinTest, MissingOrEmptyFolderListsNoSkins) {
  ASSERT_TRUE(QFile::rename(FHome.Path() + QStringLiteral("Skins"), FHome.Path() + QStringLiteral("Gone")));
  // Loading replaces the old list, so a folder that doesn't exist leaves 0 skins and is not an
  // error.
  FController->LoadSkins(FHome.Path() + QStringLiteral("Skins"));
  EXPECT_EQ(FController->SkinCount(), 0);
  EXPECT_FALSE(FController->ChangeSkin(QStringLiteral("Black")));
  FController->LoadSkins(FHome.Path() + QStringLiteral("Gone"));
  EXPECT_EQ(FController->SkinCount(), 2);
}

TEST_F(SkinTest, AnInstalledProgramListsTheUsersOwnSkinsFirst) {
  FHome.WriteFile(QLatin1String(cInstallMarker), QByteArray());
  QTemporaryDir user;
  // Has to be set before the controller below is constructed, as that is when the folders are
  // read. FController can't serve here: it was built before the marker file existed.
  ScopedEnv config("XDG_CONFIG_HOME", user.path().toLocal8Bit());
  WriteTestFile(user.path(), QStringLiteral("kestrup/Skins/black.skinres"), "QWidget#probe { color: gray; }");
  WriteTestFile(user.path(), QStringLiteral("kestrup/Skins/Mine.skinres"), "QWidget#probe { color: green; }");
  TyaSkinController controller;
  TyaStringList names;
  controller.ToStrings(names);
  names.Sort();
  // Three names, not four: the user's black.skinres hides the program's Black.skinres, because
  // names are matched without regard to case.
  EXPECT_EQ(names.Text(), QStringLiteral("black\nMine\nSky Blue\n"));
  ASSERT_TRUE(controller.ChangeSkin(QStringLiteral("Black")));
  EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget#probe { color: gray; }"));
}

// Every shipped skin parses, and the images it names are compiled in.
TEST(ShippedSkins, ParseAndFindTheirImages) {
  const QString folder = QDir(QStringLiteral(KESTRUP_TEST_DATA "/../../resources/Skins")).absolutePath();
  TyaSkinController controller;
  controller.LoadSkins(folder);
  TyaStringList names;
  controller.ToStrings(names);
  names.Sort();
  // The exact list, so a skin added to or removed from the resources folder needs a change here
  // too.
  EXPECT_EQ(names.Text(), QStringLiteral("Black\nBlue\nLight\n"));

  // Static because Qt takes the message handler as a plain function pointer: the lambda may not
  // capture anything, but it can reach a static variable.
  static QStringList warnings;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext &, const QString &AMessage) { warnings << AMessage; });
  QDialog window;
  auto *layout = new QVBoxLayout(&window);
  // One widget of each kind, so that the rules a skin has for them are really applied. The layout
  // gives them to the window, which deletes them.
  for (QWidget *widget : std::initializer_list<QWidget *>{new QComboBox, new QSpinBox, new QCheckBox, new QTableView,
                                                          new QProgressBar, new QPushButton, new QLineEdit})
    layout->addWidget(widget);
  window.show();
  // Matches image references into the compiled-in resources, whose paths start with a colon; from
  // url(:/a/b.png) it captures :/a/b.png.
  static const QRegularExpression image(QStringLiteral("url\\((:[^)]+)\\)"));
  for (int i = 0; i < controller.SkinCount(); ++i) {
    const TyaSkinItem *skin = controller.Skins().GetSkinItem(i);
    SCOPED_TRACE(skin->SkinName().toStdString());
    warnings.clear();
    ASSERT_TRUE(controller.ChangeSkin(i));
    // Painting the window makes Qt use the style sheet and load its images, so complaints arrive
    // before the check that follows.
    window.grab();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    for (auto match = image.globalMatch(qApp->styleSheet()); match.hasNext();) {
      const QString file = match.next().captured(1);
      EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
  }
  qInstallMessageHandler(previous);
  qApp->setStyleSheet(QString());
}

TEST(SkinListTest, BlankDisplayNameShowsTheSkinName) {
  TyaSkins skins;
  // No file is read in this test, so the paths need not exist. A display name of blanks alone
  // counts as none.
  skins.AddItem(QStringLiteral("/a.skinres"), QStringLiteral("Plain"), QStringLiteral("   "));
  skins.AddItem(QStringLiteral("/b.skinres"), QStringLiteral("Fancy"), QStringLiteral("Fancy Skin"));
  TyaStringList names;
  skins.ToStrings(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), QStringLiteral("Plain"));
  EXPECT_EQ(names.Strings(1), QStringLiteral("Fancy Skin"));
  EXPECT_EQ(skins.GetSkinItem(2), nullptr);
  // Lookup goes by the skin name, here Fancy, and not by the display name. Case is not the reason
  // for the miss, as lookups ignore it.
  EXPECT_EQ(skins.GetSkinItem(QStringLiteral("fancy skin")), nullptr);
}
} // namespace
