#pragma once
// What a download attempt keeps for the next one: its kept part file (yPartFile) and the segment
// map (ySegmentMap) of the bytes known to be on disk. The segment threads write the data; the
// client notes what they wrote (main thread), and the map is written in the background by a map
// writer thread, at most once a second and once more when the attempt ends, always after the data
// it names has been made durable. A crash loses at most the last second of work, never marks
// bytes that are not there. Owned by the download client; main thread.

#include "Lib/Download/yPartFile.h"
#include "Lib/Download/ySegmentMap.h"
#include "Lib/platform/yThread.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

class TyaKeptDownload {
public:
  // Opens the kept part file of AUrl saved as ASaveName in AFolder. A map there that reads back as
  // one of this URL and name is the previous attempt's, unless AResume is off; anything else (no
  // map, a corrupt one, another URL) starts the file over. Null when no kept part file can be had:
  // the caller downloads into a part file of its own, as without resuming.
  static std::unique_ptr<TyaKeptDownload> Open(const QString &AFolder, const QString &AUrl, const QString &ASaveName,
                                               bool AResume);
  // Removes what downloads of AUrl saved as ASaveName kept in AFolder (unless a live run holds it).
  static void Discard(const QString &AFolder, const QString &AUrl, const QString &ASaveName);
  ~TyaKeptDownload();
  TyaKeptDownload(const TyaKeptDownload &) = delete;
  TyaKeptDownload &operator=(const TyaKeptDownload &) = delete;

  const std::shared_ptr<TyaPartFile> &Part() const { return FPart; }
  // The ranges on disk: the previous attempt's, then what this one noted.
  const TyaSegmentMap &Map() const { return FMap; }
  // The file as the server has it now: its size and the validators of its reply. A
  // previous map of another size or other validators is dropped and the file starts over. A file
  // without a validator (or of unknown size) cannot be resumed later: nothing of it is kept.
  void Begin(qint64 ASize, const QString &AETag, const QString &ALastModified);
  bool Resumable() const { return FMap.FileSize > 0 && FMap.HasValidator(); }
  // Bytes on disk when the attempt began (after Begin: those that are resumed).
  qint64 KeptBytes() const { return FKeptBytes; }
  // Empties the file and its map: its data is not what the map says any more.
  void StartOver();
  // The bytes AStart .. AStart+ACount-1 are on disk.
  void Note(qint64 AStart, qint64 ACount);
  // Starts a background map write when the map changed and a second has passed since the last
  // one (AFinal: at once, or as soon as the write under way has ended).
  void Save(bool AFinal);
  bool Saving() const { return FWriter != nullptr; }
  // Raised in the main thread when a background write has ended.
  void SetOnSaved(std::function<void()> AValue) { FOnSaved = std::move(AValue); }
  // The part file and its map stay for the next attempt when the map on disk names any byte;
  // returns the bytes it names.
  qint64 Keep();

private:
  TyaKeptDownload() = default;
  void WriterEnded(bool AOk, qint64 ADoneBytes, quint64 AEpoch);

  std::shared_ptr<TyaPartFile> FPart;
  TyaSegmentMap FMap;
  qint64 FKeptBytes = 0;
  // Bytes of the map written last (0 when none of this file's data is named on disk).
  qint64 FSavedBytes = 0;
  QElapsedTimer FSinceSave;
  TyaBaseThread *FWriter = nullptr;
  bool FFinalPending = false;
  std::function<void()> FOnSaved;
  // Lets the writer's end handler find this object, or nothing once it is gone.
  std::shared_ptr<TyaKeptDownload *> FLink;
};
