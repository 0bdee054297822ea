#pragma once
// Small file helpers shared by the engines: the folder listing of the configuration folders
// (languages, plug-ins, tasks, skins), the size text of the download list, and whole-file text
// reading and atomic writing for the string list and INI file classes. Safe on any thread: none
// of them changes the process's current folder.

#include <QByteArray>
#include <QString>

class TyaStringList;

// When AFolder exists: clears AList and adds AFolder + "/" + name for every entry that is not a
// folder and whose name matches "*" + AExtension (letter case ignored, as the file systems of the
// configuration files do on their original platform), in the order the file system returns them.
// When AFolder does not exist, AList is left as it is.
void ListFolderFiles(const QString &AFolder, TyaStringList &AList, const QString &AExtension);

// The name under which a configuration file listed by its extension really exists: AFileName
// when it exists, else the first file of its folder whose name differs from AFileName's only in
// the letter case of the extension ("Photos.tsk" finds "Photos.TSK", never "photos.tsk"), else
// AFileName.
QString ExistingFileName(const QString &AFileName);

// The size as text: empty for 0 or less; otherwise size / 1024 in "K", above 1000 further divided
// by 1000 into "M", above 1000 again into "G", with two decimals ("1.50K", "2.00M").
QString FormatFileSize(qint64 ASize);

// Decodes the bytes of a text file: a byte-order mark selects UTF-8, UTF-16 or UTF-32 and is
// dropped; without one the text is UTF-8.
QString DecodeTextFileData(const QByteArray &AData);

// Reads a whole text file (see DecodeTextFileData). False when it cannot be read; AText is then
// left alone.
bool ReadTextFile(const QString &AFileName, QString &AText);

// Writes AText as UTF-8 without byte-order mark with WriteFileAtomic (yAtomicFile): a crash or a
// failed write keeps the previous content whole. False with the reason in AReason when given.
bool WriteTextFileAtomic(const QString &AFileName, const QString &AText, QString *AReason = nullptr);
