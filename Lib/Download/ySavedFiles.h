#pragma once
// The record of the files earlier runs saved into a save folder (one JSON object a line: URL,
// size, validators, name below the folder), so that running the same page again skips the files
// that are still there instead of saving numbered copies. Each save folder has its own record in
// the data folder's "SavedFiles" (named by the folder's path), so the save folder holds only the
// downloaded files. Lines are only appended, one write each; a line that does not read back (cut
// short by a crash, altered) is passed over, and the last line of a URL counts. A record is read
// and written only when this user owns it. Main thread.

#include <QHash>
#include <QString>

struct TyaSavedFile {
  // As UrlWithoutPassword gives it.
  QString Url;
  qint64 Size = 0;
  QString ETag;
  QString LastModified;
  // The saved file below the folder ("a.jpg", "img/a.jpg").
  QString Name;
};

class TyaSavedFiles {
public:
  // The file that holds AFolder's record.
  static QString RecordFileName(const QString &AFolder);

  // Reads AFolder's record; empty when it has none or it is not this user's. A record with many
  // lines that no longer count is written anew, shorter.
  static TyaSavedFiles Load(const QString &AFolder);
  // Appends AFile to AFolder's record, creating it (readable by this user only). False when it
  // cannot be written.
  static bool Append(const QString &AFolder, const TyaSavedFile &AFile);

  const QString &Folder() const { return FFolder; }
  int Count() const { return FFiles.size(); }
  // The record of AUrl, or null.
  const TyaSavedFile *Find(const QString &AUrl) const;
  // True when AUrl was saved into this folder and its file is still there with the recorded size.
  bool StillThere(const QString &AUrl) const;
  // Notes a file saved after Load (the record file is written by Append).
  void Add(const TyaSavedFile &AFile) { FFiles.insert(AFile.Url, AFile); }

private:
  QString FFolder;
  QHash<QString, TyaSavedFile> FFiles;
};
