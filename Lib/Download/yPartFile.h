#pragma once
// Saving without replacing: the hidden part file a download is written into while it arrives
// (the only copy of its data), its move to a free name (never over an existing file), and the
// device a segment thread writes its byte range through.

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class QFile;

// The file of a download while its segments arrive: ".download.RANDOM.part" in the output folder,
// written at file positions from any thread, moved to its final name by the save. The folder is
// opened once: the part file is created, written, linked into place and removed relative to that
// handle, so a folder renamed or replaced by a symlink meanwhile neither keeps a part file nor
// redirects a write (the file follows the folder). The part file is locked while this process
// holds it. Removed when the last holder drops it without having moved it, unless it is kept.
//
// A download that may be resumed has a kept part file, ".download.KEY.part", with its segment
// map ".download.KEY.map" beside it (under the part file's lock: only its holder writes the map).
// The data goes to the part file first; WriteMap makes it durable and only then replaces the map,
// so the map never claims bytes that are not on disk. A kept part file stays after its run.
//
// Opening a part file has TyaStalePartFiles clear the folder of part files that no live process
// holds, unless they have a valid map and were written in the last KeepDays days.
class TyaPartFile {
public:
  // Throws (with the reason) when the folder cannot take a new file.
  static std::shared_ptr<TyaPartFile> Create(const QString &AFolder);
  // The kept part file of AKey (lower-case letters and digits) in AFolder, made when missing.
  // Null when it cannot be had: held by a live run (or another download of this one), not this
  // user's file, or the folder cannot take it; the caller goes on with Create.
  static std::shared_ptr<TyaPartFile> OpenKept(const QString &AFolder, const QString &AKey);
  // Days an unheld part file with a valid map is kept (0 or less: none is kept); process-wide.
  static void SetKeepDays(int ADays);
  static int KeepDays();
  ~TyaPartFile();
  TyaPartFile(const TyaPartFile &) = delete;
  TyaPartFile &operator=(const TyaPartFile &) = delete;
  // Takes ASize bytes of disk for the file before its data arrives (a small file is only checked
  // against the free space). Throws "Not enough disk space" when the file system has not got
  // them; a file system that cannot reserve space (no fallocate) goes on without.
  void Reserve(qint64 ASize);
  // Any thread. False (errno set) when the data could not be written.
  bool Write(const char *AData, qint64 ACount, qint64 APosition);
  // The data written so far, read-only, from its start (its own position, on demand).
  std::unique_ptr<QFile> OpenRead() const;
  // True when AFileName lies below the part file's folder, where MoveTo makes its folders itself.
  bool InFolder(const QString &AFileName) const;
  // The map of a kept part file as last written; empty when there is none, it is no map this
  // user wrote (another owner, a link, far too long), or the part file was empty when opened and
  // no map was written since (a map found then names no bytes of it).
  QByteArray ReadMap() const;
  // Any thread, one at a time: makes the data written so far durable, then replaces the map by
  // AText, a map made while the file was at AEpoch. False when that failed, the file has been
  // moved, or it started over since (a map of the old data never lands beside the new).
  bool WriteMap(const QByteArray &AText, quint64 AEpoch);
  // Empties the file and removes its map: the download starts over in it (a new epoch).
  void StartOver();
  quint64 Epoch() const;
  // A kept part file stays, with its map, when its last holder drops it.
  void SetKept(bool AValue) { FKept = AValue; }
  bool Kept() const { return FKept; }
  // Main thread, once every write is done: gives the file AFileName or the next free numbered
  // name, never replacing a file; returns the name used (below the folder where it is now, when
  // it was renamed meanwhile). Throws on failure (the part file stays until dropped).
  QString MoveTo(const QString &AFileName);

private:
  TyaPartFile() = default;
  // Fills this part file into a new part file in AFolder (another file system) and moves that.
  QString CopyTo(int AFolder, const QString &AFolderPath, const QString &AFileName);
  // The folder AFileName goes to (opened, created below this folder when it lies there) and its
  // name in it; ACloseFolder says whether the caller closes the returned handle.
  int OpenTargetFolder(const QString &AFileName, QString &AFolderPath, bool &ACloseFolder) const;

  // ".download.KEY.map" of a kept part file; empty for others.
  QByteArray MapName() const;
  void RemoveMap();

  int FFolder = -1;
  QString FFolderPath;
  int FFile = -1;
  QByteArray FName;
  bool FMoved = false;
  bool FKept = false;
  // False while this part file is known to have no map (or map being written) beside it.
  bool FMapMayExist = true;
  // The part file was empty when opened and no map has been written since.
  bool FNoMapOfItsBytes = false;
  quint64 FEpoch = 0;
  // Guards the file descriptor between a map write (any thread) and the move and StartOver.
  mutable std::mutex FLock;
};

// Part files left in a folder by a run that ended without its clean-up (killed, crashed): the
// part files of this user that no live process holds and that are not kept for resuming, with
// their maps; and maps whose part file is gone. A folder is swept when a run first makes a part file in
// it, and again only when a new part file's name clashes with one there; never once per file,
// which would list a folder of 100,000 files for every download. This is the one place that
// decides which part files are stale. Any thread.
class TyaStalePartFiles {
public:
  // A new download run: every folder is swept again at its next part file.
  static void NewRun();
  // Sweeps AFolder (an open folder) unless this run swept it already.
  static void SweepOnce(int AFolder);
  // Removes the stale part files of AFolder now.
  static void Sweep(int AFolder);

private:
  // True when the entry AName of AFolder is a part file of this user that nobody holds and that
  // is not kept for resuming.
  static bool IsStale(int AFolder, const char *AName);
};

// The text of a full disk (a translatable text).
QString NotEnoughDiskSpaceText();

// One segment's byte range of the part file as a write-only device. Positions are file positions
// (it opens at the range's start); a write past the range's end is refused whole, so a body
// longer than asked never reaches a neighbour's bytes. A range without an end (size unknown)
// takes what comes.
class TyaSliceDevice : public QIODevice {
public:
  // AEnd is the last position of the range, or -1 for none. AMayStart is asked before the first
  // byte is taken; false refuses the body.
  TyaSliceDevice(TyaPartFile &APart, qint64 AStart, qint64 AEnd, std::function<bool()> AMayStart);
  qint64 size() const override { return FEnd; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *AData, qint64 ACount) override;

private:
  TyaPartFile &FPart;
  qint64 FEnd;
  std::function<bool()> FMayStart;
  bool FStarted = false;
};
