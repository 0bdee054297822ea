#pragma once
// What kestrup-cli shows while it works: progress on standard error (one line redrawn in place on
// a terminal, plain lines otherwise), found URLs on standard output for --list-only, and the
// closing summary. Main thread only.

#include <QString>
#include <QStringList>
#include <cstdio>

struct TyaDownloadProgress {
  int Done = 0; // ended files, finished or failed
  int Total = 0;
  qint64 Bytes = 0;          // bytes received so far
  qint64 BytesPerSecond = 0; // recent speed
  qint64 SecondsLeft = -1;   // -1 while unknown
};

struct TyaRunSummary {
  int Finished = 0;
  int Failed = 0;
  int Skipped = 0;
  int AlreadyThere = 0; // finished without a transfer: saved by an earlier run
  qint64 Bytes = 0;
  qint64 Milliseconds = 0;
  QString Folder;
  QStringList Failures; // "URL: reason"
  bool Interrupted = false;
};

// Text from outside (URLs, titles, server replies, errors) made safe to print: control
// characters become "\xNN" escapes (C1 ones "\u00NN") and the password of a URL's user
// information becomes "***".
QString CliSafeText(const QString &AText);

// A size in binary units with at most one decimal: "512 B", "1.5 KiB", "96.3 MiB", "200 MiB".
QString FormatBinarySize(qint64 ABytes);

// "1:05", "12:00:03".
QString FormatDuration(qint64 ASeconds);
QString FormatProgressLine(const TyaDownloadProgress &AProgress);
QString FormatSummary(const TyaRunSummary &ASummary);

class TyaCliReporter {
public:
  TyaCliReporter(bool AQuiet, std::FILE *AErr, std::FILE *AOut);
  bool Quiet() const { return FQuiet; }
  bool IsTerminal() const { return FTerminal; }
  // A progress line: redrawn in place on a terminal; on a pipe only when AForce is set.
  void Progress(const QString &AText, bool AForce);
  // A line of its own (an error, a phase change): the progress line is cleared first. Lines,
  // errors, found URLs and failures are printed through CliSafeText.
  void Line(const QString &AText);
  // Always shown, even when quiet.
  void Error(const QString &AText);
  // One line of --list-only: URL, referer, tag, size in bytes and "WxH" (the last two empty when
  // unknown), tab-separated.
  void FoundUrl(const QString &AUrl, const QString &AReferer, const QString &ATag, const QString &ASize,
                const QString &APixels);
  void Summary(const TyaRunSummary &ASummary);

private:
  void ClearProgress();

  bool FQuiet;
  bool FTerminal;
  std::FILE *FErr;
  std::FILE *FOut;
  int FProgressWidth = 0;
};
