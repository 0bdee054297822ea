#pragma once
// Where the programs' files live.
// - The program folder holds what ships with the programs (the executables, App.xml as built,
//   Languages, Skins, Plugins). It is the running executable's folder, or KESTRUP_HOME when that
//   environment variable is set (tests always set it).
// - The data folder holds what the programs write (Settings.ini, UISys.ini, the URL history
//   files, Logs.txt, Tasks, App.xml once written). A portable copy (a writable program folder
//   without the install marker) keeps it in the program folder; an installed one uses
//   $XDG_CONFIG_HOME/kestrup, made at first use, where the first run copies App.xml.
// Every folder returned ends with "/". Safe on any thread.

#include <QString>
#include <QStringList>

QString ProgramFolder();

// The folder of the running executable, where the build and the package put the files that ship
// with the programs. It differs from ProgramFolder() only when KESTRUP_HOME names another folder:
// what that folder lacks (App.xml, Languages, Skins) is then taken from here.
QString ShippedFolder();

// The file that marks an installed program folder (the install step writes it): its presence
// sends the written files to the user's folders even where the program folder is writable.
extern const char *const cInstallMarker;

// True when the written files stay in the program folder.
bool IsPortable();

// The folder of the written files (see above); made when missing.
QString DataFolder();

// Where the written file or folder AName lives: DataFolder() + AName. For "App.xml" the first call
// copies the shipped file into a data folder that has none (the program folder's, else the one
// beside the executable).
QString DataPath(const QString &AName);

// The user's own resource folder ASub ("Languages", "Skins", "Plugins") in the data folder, where
// a user adds files without root; empty when portable (the program folder is the user's then).
QString UserResourceFolder(const QString &ASub);

// The folders searched for the resource folder ASub: the user's own first, then the program
// folder's, then the shipped one beside the executable when that is another.
QStringList ResourceFolders(const QString &ASub);

class TyaStringList;

// Lists the files of AFolders whose names end in AExtension (see ListFolderFiles) into AList:
// the first folder's files first, then each next folder's whose names the earlier ones do not
// take. AList is cleared first; empty folder names are skipped.
void ListResourceFiles(const QStringList &AFolders, const QString &AExtension, TyaStringList &AList);

// The first of ResourceFolders(ASub) holding AFileName; the program folder's path when none does.
QString FindResourceFile(const QString &ASub, const QString &AFileName);

// The user guide that ships with the programs (README.md): in the program folder, beside the
// executable, or in the package's documentation folder; empty when there is none.
QString DocumentationFile();

// The save folder when the settings name none: "Downloads" in the program folder when portable,
// else the user's download folder + "/Kestrup".
QString DefaultSaveFolder();
