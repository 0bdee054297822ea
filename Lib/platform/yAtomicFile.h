#pragma once
// Replacing a file whole. The new content goes to a temporary file in the same folder, is flushed
// and synced to the disk, and is then renamed over the file in one step; the folder is synced
// after the rename. Until then the old file stays as it was, whatever fails on the way (a full
// disk, a read-only folder, a folder in the file's place, a crash): readers see the old file or
// the new one, never a part. Every file the programs keep (settings, tasks, lists, history, logs,
// layout, App.xml) is written through here. One thread per object.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <stdexcept>

class TyaAtomicFile {
public:
  explicit TyaAtomicFile(const QString &AFileName);
  // Drops the temporary file unless Commit replaced the file with it.
  ~TyaAtomicFile();
  TyaAtomicFile(const TyaAtomicFile &) = delete;
  TyaAtomicFile &operator=(const TyaAtomicFile &) = delete;

  // Creates the temporary file (with the old file's access rights). False, with ErrorText set,
  // when the folder cannot take it.
  bool Open();
  // The temporary file, between Open and Commit.
  QIODevice &Device() { return FFile; }
  // Writes the content out to the disk and renames it over the file. False, with ErrorText set,
  // when any step failed: the old file is then unchanged and the temporary file gone.
  bool Commit();
  // Why Open or Commit failed, as the system words it ("No space left on device").
  const QString &ErrorText() const { return FErrorText; }

private:
  bool Fail(const QString &AReason);

  QSaveFile FFile;
  QString FErrorText;
};

// AData as the whole new content of AFileName. A file that already holds exactly AData is left
// alone (nothing needs the disk then). False when it could not be written, with the reason in
// AReason when given.
bool WriteFileAtomic(const QString &AFileName, const QByteArray &AData, QString *AReason = nullptr);

// The text that tells the user a file was not saved: its name and the reason, translated.
QString FileNotSavedText(const QString &AFileName, const QString &AReason);

// A file that could not be written; what() is FileNotSavedText. The old file is kept whole.
class EFileWriteError : public std::runtime_error {
public:
  EFileWriteError(const QString &AFileName, const QString &AReason);
  const QString &FileName() const { return FFileName; }
  const QString &Reason() const { return FReason; }

private:
  QString FFileName;
  QString FReason;
};
