#pragma once
// What Find collects and how a choice among the found files is made, one rule for the review pane
// and kestrup-cli. Find reports every file of the type choices (the groups of final files and
// the web pictures) plus every image reply; each found file then learns its size and pixel size
// from its preview request. The filter picks by type, size, pixel size and URL text, and can drop
// the thumbnails that a gallery links to their pictures.
// Main thread only (the content type table is).

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yImageHeader.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class TyaFileTypes;
struct TyaPreviewResult;

// The type choices of Find, in the order they are offered: the groups of final files (Image,
// Audio, Video, Archive, Docs, Executables, Graphic; HTML pages are never files) and Web images.
QList<const TyaFileTypes *> FindTypeGroups();
// Every extension of the choices, ";"-separated: the file types of a Find run.
QString FindFileTypes();

enum TyaPreviewState : std::uint8_t { ypsWaiting, ypsDone, ypsError };

// One found file with what its preview told.
struct TyaFindEntry {
  TyaFoundFile File;
  // Lower case with its dot (".jpg"): the URL's, else the one its reply's type names; empty when
  // neither tells.
  QString Ext;
  TyaPreviewState Preview = ypsWaiting;
  // Bytes; -1 while unknown.
  qint64 Size = -1;
  TyaImageHeader Header;
  // The whole file is kept in the preview store.
  bool Complete = false;
  QString Error;

  explicit TyaFindEntry(const TyaFoundFile &AFile = {});
  // Takes the size, pixel size and type that a preview (or whole fetch) found.
  void ApplyPreview(const TyaPreviewResult &AResult);
};

// The extension of a found file: see TyaFindEntry::Ext.
QString FoundFileExt(const QString &AUrl, const QString &AContentType);

class TyaFindFilter {
public:
  // Finds the entry of a URL (ignoring case), for the picture a thumbnail leads to; null when
  // it was not found.
  using TyaLookup = std::function<const TyaFindEntry *(const QString &AUrl)>;

  // Lower-case extensions with their dots; no value: every type.
  const std::optional<QSet<QString>> &Extensions() const { return FExtensions; }
  // ";"-separated extensions (with or without dots, any case).
  void SetExtensions(const QString &AText);
  void AddExtensions(const QString &AText);
  void ClearExtensions() { FExtensions.reset(); }
  // Bytes; -1: no bound. A file whose size is unknown fails a bound.
  qint64 MinSize = -1;
  qint64 MaxSize = -1;
  // Pixels; 0: no bound. A file whose pixel size is unknown fails a bound.
  int MinWidth = 0;
  int MinHeight = 0;
  // Part of the URL (ignoring case); empty: any.
  QString UrlText;
  // Drops an image whose enclosing link leads to a picture that is chosen itself.
  bool SkipThumbnails = false;

  // True when a bound needs the files' sizes or pixel sizes.
  bool NeedsPreview() const { return MinSize >= 0 || MaxSize >= 0 || MinWidth > 0 || MinHeight > 0; }
  // True when AEntry is chosen.
  bool Passes(const TyaFindEntry &AEntry, const TyaLookup &ALookup) const;
  // The same without the thumbnail rule.
  bool PassesOwn(const TyaFindEntry &AEntry) const;

private:
  std::optional<QSet<QString>> FExtensions;
};
