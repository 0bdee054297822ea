// The totals behind the progress displays: bytes kept by earlier attempts count as on disk and are
// not counted as still to fetch.

#include "Lib/Download/yDownload.h"
#include "Lib/Download/yRunTotals.h"

#include <gtest/gtest.h>

namespace {

TEST(RunTotals, KeptBytesCountAsThereAndNotAsLeft) {
  struct Row {
    TyaPersistentState State;
    qint64 Size, Kept, Done, Speed;
  };
  const Row rows[] = {
      {ypsFinished, 1000, 0, 0, 0},  {ypsStarting, 1000, 400, 100, 50}, // resumed: 400 kept, 100 more arrived
      {ypsPending, 1000, 300, 0, 0},                                    // stopped with 300 kept, queued again
      {ypsPending, 0, 0, 0, 0},                                         // size not known yet
      {ypsNone, 1000, 200, 0, 0},                                       // not part of the run
  };
  TyaDownloadItems items;
  for (const Row &row : rows) {
    TyaDownloadItem *item = items.AddItem();
    item->SetFileSize(row.Size);
    item->SetKeptBytes(row.Kept);
    item->SetProgress(row.Done, row.Speed);
    item->SetState(row.State);
  }
  const TyaRunTotals totals = CountRunTotals(items);
  EXPECT_EQ(totals.Done, 1);
  EXPECT_EQ(totals.Left, 3);
  EXPECT_EQ(totals.Bytes, 1000 + 400 + 100);
  EXPECT_EQ(totals.BytesPerSecond, 50);
  EXPECT_EQ(totals.KnownBytesLeft, 500 + 700);
  EXPECT_EQ(totals.UnknownFilesLeft, 1);
  // 1200 known bytes and one file of the average known size (1000) at 50 bytes a second.
  EXPECT_EQ(totals.SecondsLeft(), (1200 + 1000) / 50);
}

} // namespace
