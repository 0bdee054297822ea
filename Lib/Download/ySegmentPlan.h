#pragma once
// The segment plan of a download: how many byte ranges a file is fetched in, where each one
// starts and ends, and the client's record of each segment while its thread runs.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <vector>

// One segment of a download. The client keeps one per segment; its segment thread works on a
// copy.
class TyaThreadItem {
public:
  void Assign(const TyaThreadItem &ASource);

  qint64 StartPos = 0;
  qint64 ByteCount = 0;
  qint64 EndPos = 0;
  QString Url;
  bool Finished = false;
  int ItemIndex = -1;
  bool Resume = false;
  // Bytes of the segment's body the client has taken into its counts (main thread).
  qint64 WorkCount = 0;
  // Bytes of the body received so far, published by the segment's thread as they arrive and
  // sampled by the client; Assign shares it, so the thread's copy of the record publishes into
  // the client's.
  std::shared_ptr<std::atomic<qint64>> Received = std::make_shared<std::atomic<qint64>>(0);
};

class TyaThreadList {
public:
  static std::unique_ptr<TyaThreadList> GetInstance() { return std::make_unique<TyaThreadList>(); }
  TyaThreadItem *AddItem();
  TyaThreadItem *Items(int AIndex) const { return FItems.at(AIndex).get(); }
  int Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }
  // True when every segment has arrived (and for an empty list).
  bool Finished() const;
  TyaThreadItem *GetByItemIndex(int AItemIndex) const;

private:
  std::vector<std::unique_ptr<TyaThreadItem>> FItems;
};

// The byte range of one segment.
struct TyaSegmentRange {
  qint64 StartPos;
  qint64 EndPos;
};

// Files of this size or less always go over one connection.
constexpr qint64 yaMinSegmentedSize = 102400;
// Segments to use: AThreadCount (at least 1) when the size is known to exceed the minimum and
// the server serves ranges, else one.
int GetSegmentCount(qint64 AFileSize, bool AAcceptRanges, int AThreadCount);
// Splits a file of AFileSize bytes into ACount ranges of equal size; the last one takes the
// rest. An unknown size (0 or less) gives one range ending before it starts (0..AFileSize-1).
QList<TyaSegmentRange> PlanSegments(qint64 AFileSize, int ACount);
