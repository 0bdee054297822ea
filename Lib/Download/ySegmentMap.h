#pragma once
// The segment map of a kept download: which file it belongs to (URL, save name, size and the
// server's validators) and the byte ranges known to be on disk in its part file. The map is
// written beside the part file (yPartFile) after the data it describes, so it never claims a byte
// that is not there; a later attempt reads it back strictly and fetches only what is missing.
// Pure bookkeeping: no I/O. Any thread, one at a time.

#include "Lib/Download/ySegmentPlan.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TyaSegmentMap {
public:
  // The file a map stands for. A kept part file is reused only for the same identity.
  QString Url;
  // The save name below the output folder, as the download would name it.
  QString SaveName;
  qint64 FileSize = 0;
  // A strong entity tag (with its quotes) and the Last-Modified text; empty when unknown.
  QString ETag;
  QString LastModified;

  // The ranges on disk, in order, neither overlapping nor touching.
  const QList<TyaSegmentRange> &Ranges() const { return FRanges; }
  // Adds a range (merged with its neighbours); the part outside the file is ignored.
  void AddRange(qint64 AStart, qint64 AEnd);
  void ClearRanges() { FRanges.clear(); }
  qint64 DoneBytes() const;
  // The ranges not on disk, in order.
  QList<TyaSegmentRange> Missing() const;
  bool Complete() const { return FileSize > 0 && DoneBytes() == FileSize; }

  // Names the kept part file of this URL and save name (lower-case hexadecimal digits).
  QString Key() const;

  // A resumed request must prove the file unchanged: a strong ETag or a Last-Modified date.
  bool HasValidator() const { return !ETag.isEmpty() || !LastModified.isEmpty(); }
  // The value of an If-Range header: the strong ETag, else the date.
  QString IfRangeValue() const { return ETag.isEmpty() ? LastModified : ETag; }
  // Same URL, save name, size and validators: the bytes of one map belong to the other's file.
  bool SameFile(const TyaSegmentMap &AOther) const;
  // Takes the validators of a reply (its ETag and Last-Modified values): the ETag only when it is
  // strong.
  void SetValidators(const QString &AETag, const QString &ALastModified);

  QByteArray ToText() const;
  // Reads a map written by ToText. Anything else (truncated, altered, ranges outside the file or
  // out of order, too many of them) gives false and leaves AMap empty.
  static bool Parse(const QByteArray &AText, TyaSegmentMap &AMap);

private:
  QList<TyaSegmentRange> FRanges;
};

// A URL as kept in maps and records: a password in it is masked, so none is stored.
QString UrlWithoutPassword(const QString &AUrl);
