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
  return AFileSize > yaMinSegmentedSize && AAcceptRanges ? qMax(1, AThreadCount) : 1;
}

QList<TyaSegmentRange> PlanSegments(qint64 AFileSize, int ACount) {
  ACount = qMax(1, ACount);
  const qint64 perSegment = AFileSize > 0 ? AFileSize / ACount : 0;
  QList<TyaSegmentRange> result;
  for (int k = 0; k < ACount; ++k) {
    const qint64 start = k * perSegment;
    const qint64 end = k == ACount - 1 ? AFileSize - 1 : (k + 1) * perSegment - 1;
    result.append({start, end});
  }
  return result;
}

QList<TyaSegmentRange> PlanMissingSegments(const QList<TyaSegmentRange> &AMissing, int ACount) {
  QList<int> pieces(AMissing.size(), 1);
  const auto pieceLength = [&](int AIndex, int APieces) {
    return (AMissing[AIndex].EndPos - AMissing[AIndex].StartPos + 1) / APieces;
  };
  for (qsizetype used = AMissing.size(); used < ACount; ++used) {
    int longest = -1;
    for (int i = 0; i < AMissing.size(); ++i)
      if (pieceLength(i, pieces[i] + 1) >= yaMinMissingPieceSize &&
          (longest < 0 || pieceLength(i, pieces[i]) > pieceLength(longest, pieces[longest])))
        longest = i;
    if (longest < 0)
      break;
    ++pieces[longest];
  }
  QList<TyaSegmentRange> plan;
  for (int i = 0; i < AMissing.size(); ++i)
    for (const TyaSegmentRange &piece : PlanSegments(AMissing[i].EndPos - AMissing[i].StartPos + 1, pieces[i]))
      plan.append({AMissing[i].StartPos + piece.StartPos, AMissing[i].StartPos + piece.EndPos});
  return plan;
}
