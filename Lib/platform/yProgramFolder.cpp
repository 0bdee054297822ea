/*
 * Derives folders from the environment, the executable's location and the install marker. Nothing
 * is cached, so each call looks again, and a changed marker or KESTRUP_HOME takes effect at once.
 * IsPortable is the switch that DataFolder, UserResourceFolder and DefaultSaveFolder follow.
 * Resource lookups walk the list from ResourceFolders, where an earlier folder wins over a later
 * one.
 */
#include "Lib/platform/yProgramFolder.h"

#include "Lib/platform/yAtomicFile.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yStringList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

const char *const cInstallMarker = "Installed";

namespace {
QString WithSlash(QString APath) {
  if (!APath.endsWith(QLatin1Char('/')))
    APath += QLatin1Char('/');
  return APath;
}

// Dropping the last path section turns /opt/k/prog into /opt/k.
QString ExecutableFolder() {
  if (QCoreApplication::instance())
    return QCoreApplication::applicationDirPath();
  // Without an application object (early start-up, plain unit tests) ask the kernel.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

// Only composes the name; DataFolder is what creates the folder.
QString UserConfigFolder() {
  // XDG: a relative $XDG_CONFIG_HOME is invalid and ignored.
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return WithSlash(base) + QStringLiteral("kestrup/");
}

// A data folder without App.xml starts with the shipped one, which Updater and the options dialog
// then write there.
void SeedAppFile(const QString &ADataFolder) {
  const QString target = ADataFolder + QStringLiteral("App.xml");
  // An existing file is never overwritten, so the user's changes survive later starts.
  if (QFileInfo::exists(target))
    return;
  QString shippedName = ProgramFolder() + QStringLiteral("App.xml");
  // In a portable copy the program folder is also the data folder, so source and target are the
  // same path and the executable's folder is tried instead.
  if (shippedName == target || !QFileInfo::exists(shippedName))
    shippedName = ShippedFolder() + QStringLiteral("App.xml");
  QFile shipped(shippedName);
  if (shippedName == target || !shipped.open(QIODevice::ReadOnly))
    return;
  // Written whole or not at all, so a concurrent start never reads half a file.
  if (WriteFileAtomic(target, shipped.readAll()))
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
} // namespace

QString ProgramFolder() {
  // A relative value is resolved against the current directory at each call.
  const QString home = qEnvironmentVariable("KESTRUP_HOME");
  if (!home.isEmpty())
    return WithSlash(QDir(home).absolutePath());
  return WithSlash(ExecutableFolder());
}

QString ShippedFolder() { return WithSlash(ExecutableFolder()); }

bool IsPortable() {
  const QString folder = ProgramFolder();
  if (QFileInfo::exists(folder + QLatin1String(cInstallMarker)))
    return false;
  // The check also fails for a folder that does not exist, which then counts as installed.
  return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString DataFolder() {
  if (IsPortable())
    return ProgramFolder();
  const QString folder = UserConfigFolder();
  QDir().mkpath(folder);
  return folder;
}

QString DataPath(const QString &AName) {
  const QString folder = DataFolder();
  if (AName == QLatin1String("App.xml"))
    SeedAppFile(folder);
  return folder + AName;
}

QString UserResourceFolder(const QString &ASub) {
  // Empty when portable, so that ResourceFolders does not list the program folder twice.
  return IsPortable() ? QString() : UserConfigFolder() + WithSlash(ASub);
}

QStringList ResourceFolders(const QString &ASub) {
  QStringList folders;
  const QString user = UserResourceFolder(ASub);
  if (!user.isEmpty())
    folders << user;
  // Added unconditionally, so the list is never empty; FindResourceFile relies on that when it
  // takes the last folder.
  folders << ProgramFolder() + WithSlash(ASub);
  if (ShippedFolder() != ProgramFolder())
    folders << ShippedFolder() + WithSlash(ASub);
  return folders;
}

void ListResourceFiles(const QStringList &AFolders, const QString &AExtension, TyaStringList &AList) {
  AList.Clear();
  QStringList names;
  for (const QString &folder : AFolders) {
    if (folder.isEmpty())
      continue;
    TyaStringList files;
    QString path = folder;
    if (path.endsWith(QLatin1Char('/')))
      path.chop(1);
    ListFolderFiles(path, files, AExtension);
    for (int i = 0; i < files.Count(); ++i) {
      // Only the bare name is compared, with case: a user's de.xml hides the shipped de.xml, but
      // not De.xml.
      const QString name = QFileInfo(files.Strings(i)).fileName();
      if (names.contains(name))
        continue;
      names << name;
      AList.Add(files.Strings(i));
    }
  }
}

QString FindResourceFile(const QString &ASub, const QString &AFileName) {
  const QStringList folders = ResourceFolders(ASub);
  for (const QString &folder : folders)
    if (QFileInfo::exists(folder + AFileName))
      return folder + AFileName;
  // Without a match this names a path in the last folder searched, so the caller cannot take the
  // result as proof that the file exists.
  return folders.last() + AFileName;
}

QString DocumentationFile() {
  // The package keeps its programs in PREFIX/lib/kestrup and its documents in
  // PREFIX/share/doc/kestrup.
  const QString packaged = QStringLiteral("../../share/doc/kestrup/README.md");
  // From /usr/lib/kestrup/ the packaged path leads to /usr/share/doc/kestrup/README.md.
  for (const QString &file : {ProgramFolder() + QStringLiteral("README.md"),
                              ShippedFolder() + QStringLiteral("README.md"), ShippedFolder() + packaged}) {
    if (QFileInfo(file).isFile())
      return QFileInfo(file).absoluteFilePath();
  }
  return QString();
}

// Returns a name without a closing slash and does not create the folder.
QString DefaultSaveFolder() {
  if (IsPortable())
    return ProgramFolder() + QStringLiteral("Downloads");
  // Qt reads the user's XDG user-dirs settings and falls back to ~/Downloads.
  QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (downloads.isEmpty())
    downloads = QDir::homePath() + QStringLiteral("/Downloads");
  return WithSlash(downloads) + QStringLiteral("Kestrup");
}
