/*
 * Decides how a file is divided among connections and holds the segment records. GetSegmentCount
 * supplies the count that PlanSegments turns into inclusive ranges.
 */
#include "Lib/Download/ySegmentPlan.h"

#include <QtGlobal>

void TyaThreadItem::Assign(const TyaThreadItem &ASource) {
  StartPos = ASource.StartPos;
  ByteCount = ASource.ByteCount;
  EndPos = ASource.EndPos;
  Url = ASource.Url;
  Finished = ASource.Finished;
  ItemIndex = ASource.ItemIndex;
  Resume = ASource.Resume;
  WorkCount = ASource.WorkCount;
  Received = ASource.Received;
}

TyaThreadItem *TyaThreadList::AddItem() {
  // Each record is allocated on its own, so pointers handed out earlier stay valid while the list
  // grows; Clear ends them.
  FItems.push_back(std::make_unique<TyaThreadItem>());
  return FItems.back().get();
}

bool TyaThreadList::Finished() const {
  for (const auto &item : FItems)
    if (!item->Finished)
      return false;
  return true;
}

TyaThreadItem *TyaThreadList::GetByItemIndex(int AItemIndex) const {
  for (const auto &item : FItems)
    if (item->ItemIndex == AItemIndex)
      return item.get();
  return nullptr;
}

int GetSegmentCount(qint64 AFileSize, bool AAcceptRanges, int AThreadCount) {
  // Exactly 102400 bytes still gives one segment.
  return AFileSize > yaMinSegmentedSize && AAcceptRanges ? qMax(1, AThreadCount) : 1;
}

QList<TyaSegmentRange> PlanSegments(qint64 AFileSize, int ACount) {
  ACount = qMax(1, ACount);
  const qint64 perSegment = AFileSize > 0 ? AFileSize / ACount : 0;
  QList<TyaSegmentRange> result;
  for (int k = 0; k < ACount; ++k) {
    const qint64 start = k * perSegment;
    // Ends are inclusive, and the last range absorbs the division's remainder: 10 bytes in 3
    // ranges give 0-2, 3-5 and 6-9.
    const qint64 end = k == ACount - 1 ? AFileSize - 1 : (k + 1) * perSegment - 1;
    result.append({start, end});
  }
  return result;
}
