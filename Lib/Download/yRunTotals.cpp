/*
 * Sums a download list in one pass and estimates the remaining time from those sums alone. The
 * estimate is therefore only as fresh as the last CountRunTotals.
 */
#include "Lib/Download/yRunTotals.h"

#include "Lib/Download/yDownload.h"

qint64 TyaRunTotals::SecondsLeft(qint64 ABytesPerSecond) const {
  if (Left == 0)
    return 0;
  if (ABytesPerSecond <= 0 || (UnknownFilesLeft > 0 && AverageSize <= 0))
    return -1;
  const qint64 bytesLeft = KnownBytesLeft + UnknownFilesLeft * AverageSize;
  // Rounds up, so unfinished work never shows 0: 1000 known bytes plus 2 files at an average of
  // 500, at 300 bytes a second, give 7.
  return (bytesLeft + ABytesPerSecond - 1) / ABytesPerSecond;
}

TyaRunTotals CountRunTotals(const TyaDownloadItems &AItems) {
  TyaRunTotals totals;
  totals.Total = AItems.Count();
  qint64 knownSizes = 0;
  int knownCount = 0;
  for (int i = 0; i < AItems.Count(); ++i) {
    const TyaDownloadItem &item = *AItems.Items(i);
    const qint64 size = item.FileSize();
    // Failed and paused files with a known size also feed the average.
    if (size > 0) {
      knownSizes += size;
      ++knownCount;
    }
    switch (item.State()) {
    case ypsFinished:
      ++totals.Done;
      totals.Bytes += qMax<qint64>(0, size);
      break;
    case ypsFailed:
      ++totals.Failed;
      break;
    case ypsStarting:
      totals.Bytes += item.DoneBytes();
      totals.BytesPerSecond += item.Speed();
      // A running file also counts as left.
      [[fallthrough]];
    case ypsPending:
      ++totals.Left;
      if (size > 0)
        totals.KnownBytesLeft += qMax<qint64>(0, size - (item.State() == ypsStarting ? item.DoneBytes() : 0));
      else
        ++totals.UnknownFilesLeft;
      break;
    case ypsNone:
    case ypsPaused:
      break;
    }
  }
  totals.AverageSize = knownCount > 0 ? knownSizes / knownCount : 0;
  return totals;
}
