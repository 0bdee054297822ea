/*
 * Checks where the program keeps its files in its two forms: a portable one that holds everything
 * beside itself, and an installed one that writes into the user's folders. TestHome supplies a
 * temporary program folder, and InstalledSetup adds the install marker and points HOME and
 * XDG_CONFIG_HOME to a temporary user. The functions under test take their answer from these
 * surroundings, so each test builds its setup before calling them and keeps it alive until the
 * last check.
 */
#include "Lib/platform/yProgramFolder.h"
#include "Lib/platform/yStringList.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {
// A file that cannot be opened reads as empty, so the tests compare with text that is not empty.
QByteArray ReadAll(const QString &AFileName) {
  QFile f(AFileName);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An installed program folder (with the marker) and a user whose home and XDG folders are
// temporary.
struct InstalledSetup {
  // The order of the members matters: home and config are built from user's path, so user comes
  // before them. Destruction runs the other way, so both variables are released before the folder
  // is removed.
  TestHome program;
  QTemporaryDir user;
  ScopedEnv home{"HOME", user.path().toLocal8Bit()};
  ScopedEnv config{"XDG_CONFIG_HOME", (user.path() + QStringLiteral("/config")).toLocal8Bit()};
  InstalledSetup() { program.WriteFile(QLatin1String(cInstallMarker), QByteArray()); }
  QString UserFolder() const { return user.path() + QStringLiteral("/config/kestrup/"); }
};
} // namespace

TEST(ProgramFolderTest, AWritableProgramFolderKeepsEverythingBesideItself) {
  TestHome home;
  EXPECT_TRUE(IsPortable());
  EXPECT_EQ(DataFolder(), home.Path());
  EXPECT_EQ(DataPath(QStringLiteral("Settings.ini")), home.Path() + QStringLiteral("Settings.ini"));
  // What the folder named by KESTRUP_HOME lacks comes from the shipped folder beside the executable.
  EXPECT_EQ(ShippedFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
  // The order is the order of search: the program folder first, then the shipped one.
  EXPECT_EQ(ResourceFolders(QStringLiteral("Skins")),
            QStringList({home.Path() + QStringLiteral("Skins/"), ShippedFolder() + QStringLiteral("Skins/")}));
  EXPECT_TRUE(UserResourceFolder(QStringLiteral("Skins")).isEmpty());
  EXPECT_EQ(DefaultSaveFolder(), home.Path() + QStringLiteral("Downloads"));
}

TEST(ProgramFolderTest, AnInstalledProgramWritesIntoTheUsersConfigFolder) {
  InstalledSetup setup;
  setup.program.WriteFile(QStringLiteral("App.xml"), "shipped");
  // The temporary program folder is writable, so it is the marker alone that makes the program
  // count as installed.
  EXPECT_FALSE(IsPortable());
  EXPECT_EQ(DataFolder(), setup.UserFolder());
  // The setup only names this folder and does not create it, so DataFolder must have done so.
  EXPECT_TRUE(QFileInfo(setup.UserFolder()).isDir());
  EXPECT_EQ(DataPath(QStringLiteral("Tasks/")), setup.UserFolder() + QStringLiteral("Tasks/"));

  // The first run copies the shipped App.xml; later runs keep the user's copy.
  const QString app = DataPath(QStringLiteral("App.xml"));
  EXPECT_EQ(app, setup.UserFolder() + QStringLiteral("App.xml"));
  EXPECT_EQ(ReadAll(app), "shipped");
  setup.program.WriteFile(QStringLiteral("App.xml"), "newer shipped");
  QFile f(app);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("written by the user's programs");
  f.close();
  // Called for its side effect only: it may copy the shipped file, but must not do so over a copy
  // the user already has.
  DataPath(QStringLiteral("App.xml"));
  EXPECT_EQ(ReadAll(app), "written by the user's programs");
}

TEST(ProgramFolderTest, AnInstalledProgramSavesIntoTheUsersDownloadFolder) {
  InstalledSetup setup;
  // The user's XDG user-dirs name another download folder.
  QDir().mkpath(setup.user.path() + QStringLiteral("/config"));
  QFile dirs(setup.user.path() + QStringLiteral("/config/user-dirs.dirs"));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  // $HOME is replaced by the value of the variable, here the temporary user folder, and the
  // program adds a folder of its own below: "/Fetched/Kestrup".
  dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  dirs.close();
  EXPECT_EQ(DefaultSaveFolder(), setup.user.path() + QStringLiteral("/Fetched/Kestrup"));
}

TEST(ProgramFolderTest, ARelativeXdgConfigHomeIsIgnored) {
  InstalledSetup setup;
  // Covers the value set by the setup. It is declared later, so it is destroyed first and the two
  // changes are undone in the right order. The XDG rules call for absolute paths, hence the
  // fallback to ".config" under HOME.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(DataFolder(), setup.user.path() + QStringLiteral("/.config/kestrup/"));
}

TEST(ProgramFolderTest, TheUsersResourceFilesComeFirstAndHideShippedOnesOfTheSameName) {
  InstalledSetup setup;
  setup.program.WriteFile(QStringLiteral("Skins/Black.skinres"), "shipped black");
  setup.program.WriteFile(QStringLiteral("Skins/Blue.skinres"), "shipped blue");
  QDir().mkpath(setup.UserFolder() + QStringLiteral("Skins"));
  // One name that is also shipped and one that is not, to cover both hiding and adding.
  for (const char *name : {"Black.skinres", "Mine.skinres"}) {
    QFile f(setup.UserFolder() + QStringLiteral("Skins/") + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("user's");
  }

  TyaStringList files;
  ListResourceFiles(ResourceFolders(QStringLiteral("Skins")), QStringLiteral(".skinres"), files);
  // Each entry is put together as "name@content", because the content tells which of two files of
  // the same name was listed.
  QStringList names;
  for (int i = 0; i < files.Count(); ++i)
    names << QFileInfo(files.Strings(i)).fileName() + QLatin1Char('@') + QString::fromUtf8(ReadAll(files.Strings(i)));
  // The user's two first (in the file system's order), then the shipped one the user lacks.
  ASSERT_EQ(names.size(), 3);
  EXPECT_TRUE(names.mid(0, 2).contains(QStringLiteral("Black.skinres@user's")));
  EXPECT_TRUE(names.mid(0, 2).contains(QStringLiteral("Mine.skinres@user's")));
  EXPECT_EQ(names[2], QStringLiteral("Blue.skinres@shipped blue"));

  // The search for a single file follows the same order as the list: the user's copy if there is
  // one, else the shipped file.
  EXPECT_EQ(FindResourceFile(QStringLiteral("Skins"), QStringLiteral("Black.skinres")),
            setup.UserFolder() + QStringLiteral("Skins/Black.skinres"));
  EXPECT_EQ(FindResourceFile(QStringLiteral("Skins"), QStringLiteral("Blue.skinres")),
            setup.program.Path() + QStringLiteral("Skins/Blue.skinres"));
}

TEST(ProgramFolderTest, AReadOnlyProgramFolderIsNotPortable) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes into read-only folders; the install marker test covers the rule";
  TestHome home;
  // There is no install marker here, so the missing write permission alone has to make the
  // difference.
  ASSERT_TRUE(QFile::setPermissions(home.Path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  EXPECT_FALSE(IsPortable());
  // Given back at the end, since the contents of a folder without write permission cannot be
  // deleted.
  QFile::setPermissions(home.Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
