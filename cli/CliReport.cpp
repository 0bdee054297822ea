/*
 * Builds the texts kestrup-cli shows and writes them to the two streams handed to TyaCliReporter.
 * The free functions only format, while the reporter decides what appears, depending on quiet mode
 * and on whether the error stream is a terminal. FProgressWidth is the state that ties its methods
 * together: it is non-zero while a progress line stands on the terminal, and whatever is written
 * to that stream next clears the line first.
 */
#include "cli/CliReport.h"

#include "Lib/platform/yFileUtils.h"

#include <QRegularExpression>
#include <unistd.h>

namespace {
// An empty result from FormatFileSize would leave a gap in the sentence, so it is shown as "0K".
QString Bytes(qint64 ABytes) {
  const QString text = FormatFileSize(ABytes);
  return text.isEmpty() ? QStringLiteral("0K") : text;
}

QByteArray Printable(const QString &AText) { return CliSafeText(AText).toLocal8Bit(); }
} // namespace

QString CliSafeText(const QString &AText) {
  // "scheme://user:password@" -> "scheme://user:***@"
  static const QRegularExpression password(QStringLiteral("(://[^/?#@\\s:]*:)[^/?#@\\s]*@"));
  QString masked = AText;
  masked.replace(password, QStringLiteral("\\1***@"));
  QString text;
  text.reserve(masked.size());
  for (const QChar c : masked) {
    const ushort code = c.unicode();
    if (code < 0x20 || code == 0x7f)
      text += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
    else if (code >= 0x80 && code < 0xa0)
      text += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
    else
      text += c;
  }
  return text;
}

QString FormatBinarySize(qint64 ABytes) {
  static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = double(qMax<qint64>(0, ABytes));
  int unit = 0;
  // Stops at index 4, TiB, the last entry of units; larger values stay in TiB. 1536 is divided
  // once and gives "1.5 KiB"; 209715200 is divided twice and gives "200.0", which loses its ".0"
  // below.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  QString number = QString::number(value, 'f', unit == 0 ? 0 : 1);
  if (number.endsWith(QLatin1String(".0")))
    number.chop(2);
  return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString FormatDuration(qint64 ASeconds) {
  if (ASeconds < 0)
    return QStringLiteral("--:--");
  // 43203 seconds give h 12, m 720 % 60 = 0 and s 3, shown as "12:00:03".
  const qint64 h = ASeconds / 3600, m = ASeconds / 60 % 60, s = ASeconds % 60;
  if (h > 0)
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString FormatProgressLine(const TyaDownloadProgress &AProgress) {
  return QStringLiteral("Downloading %1/%2 files, %3, %4/s, %5 left")
      .arg(AProgress.Done)
      .arg(AProgress.Total)
      .arg(Bytes(AProgress.Bytes), Bytes(AProgress.BytesPerSecond), FormatDuration(AProgress.SecondsLeft));
}

QString FormatSummary(const TyaRunSummary &ASummary) {
  QString text = ASummary.Interrupted ? QStringLiteral("Interrupted. ") : QString();
  const QString already =
      ASummary.AlreadyThere > 0 ? QStringLiteral(" (%1 already downloaded)").arg(ASummary.AlreadyThere) : QString();
  // The last three values share one arg call, so a "%1" in the folder name is not taken for a
  // marker. Milliseconds are cut to whole seconds: 1999 shows as "0:01".
  text += QStringLiteral("Finished %1%2, failed %3, skipped %4; %5 in %6; folder %7\n")
              .arg(ASummary.Finished)
              .arg(already)
              .arg(ASummary.Failed)
              .arg(ASummary.Skipped)
              .arg(Bytes(ASummary.Bytes), FormatDuration(ASummary.Milliseconds / 1000), ASummary.Folder);
  for (const QString &failure : ASummary.Failures)
    text += QStringLiteral("  failed: ") + CliSafeText(failure) + QLatin1Char('\n');
  return text;
}

// Only AErr is tested, so progress is still redrawn when standard output goes to a pipe. The
// streams are borrowed and not closed here.
TyaCliReporter::TyaCliReporter(bool AQuiet, std::FILE *AErr, std::FILE *AOut)
    : FQuiet(AQuiet), FTerminal(isatty(fileno(AErr)) == 1), FErr(AErr), FOut(AOut) {}

void TyaCliReporter::ClearProgress() {
  if (FProgressWidth == 0)
    return;
  // Overwrites the old line with as many blanks and returns to its start; otherwise a shorter text
  // would leave the old tail visible.
  std::fprintf(FErr, "\r%*s\r", FProgressWidth, "");
  FProgressWidth = 0;
}

void TyaCliReporter::Progress(const QString &AText, bool AForce) {
  if (FQuiet)
    return;
  if (FTerminal) {
    const QByteArray text = AText.toLocal8Bit();
    ClearProgress();
    std::fprintf(FErr, "%s", text.constData());
    FProgressWidth = text.size();
  } else if (AForce) {
    std::fprintf(FErr, "%s\n", AText.toLocal8Bit().constData());
  }
  std::fflush(FErr);
}

void TyaCliReporter::Line(const QString &AText) {
  if (FQuiet)
    return;
  Error(AText);
}

void TyaCliReporter::Error(const QString &AText) {
  ClearProgress();
  std::fprintf(FErr, "%s\n", Printable(AText).constData());
  std::fflush(FErr);
}

void TyaCliReporter::FoundUrl(const QString &AUrl, const QString &AReferer, const QString &ATag, const QString &ASize,
                              const QString &APixels) {
  // Since tabs inside the values are escaped, each line keeps exactly five fields.
  std::fprintf(FOut, "%s\t%s\t%s\t%s\t%s\n", Printable(AUrl).constData(), Printable(AReferer).constData(),
               Printable(ATag).constData(), Printable(ASize).constData(), Printable(APixels).constData());
  std::fflush(FOut);
}

void TyaCliReporter::Summary(const TyaRunSummary &ASummary) {
  ClearProgress();
  // Printed below without Printable, which would turn the line breaks of the summary into "\x0a";
  // FormatSummary has already put the failures through CliSafeText.
  const QString text = FormatSummary(ASummary);
  if (FQuiet) {
    // Quiet runs still name what failed.
    for (const QString &failure : ASummary.Failures)
      std::fprintf(FErr, "failed: %s\n", Printable(failure).constData());
  } else {
    std::fprintf(FErr, "%s", text.toLocal8Bit().constData());
  }
  std::fflush(FErr);
}
