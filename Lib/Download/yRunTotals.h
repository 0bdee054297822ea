#pragma once
// Totals of a download list for the progress displays (the main window's status bar, the progress
// line of kestrup-cli): files done and failed of all, the bytes received, the speed of the running
// downloads and the time left. Counted from the items as they stand; no I/O. Main thread (where
// the items live).

#include <QtGlobal>

class TyaDownloadItems;

struct TyaRunTotals {
  int Total = 0;  // items in the list
  int Done = 0;   // finished
  int Failed = 0; // failed for good or for now
  int Left = 0;   // running or queued
  // The sizes of the finished files plus what the running downloads have received.
  qint64 Bytes = 0;
  // The running downloads together.
  qint64 BytesPerSecond = 0;
  // What the running and queued files still need, as far as their sizes are known.
  qint64 KnownBytesLeft = 0;
  int UnknownFilesLeft = 0;
  // Of the files whose size is known; 0 when none is.
  qint64 AverageSize = 0;

  // Seconds until the running and queued files are complete at ABytesPerSecond, a file of
  // unknown size counted at the average known size; 0 when nothing is left, -1 when it cannot be
  // told (no speed, or no size known of files still to come).
  qint64 SecondsLeft(qint64 ABytesPerSecond) const;
  qint64 SecondsLeft() const { return SecondsLeft(BytesPerSecond); }
};

TyaRunTotals CountRunTotals(const TyaDownloadItems &AItems);
