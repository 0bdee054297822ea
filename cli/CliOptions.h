#pragma once
// Command line of kestrup-cli: what the user asked for, parsed and checked. Every option that is
// given overrides the matching setting of Settings.ini for this run only.

#include "Lib/Download/yUrlUtils.h"

#include <QString>
#include <QStringList>
#include <optional>

struct TyaCliOptions {
  QString Url;
  std::optional<QString> OutputDir;
  std::optional<QString> FileTypes; // ";"-separated extensions with their dots
  std::optional<int> Depth;
  std::optional<int> Limits;
  std::optional<int> Files;
  std::optional<int> Connections;
  std::optional<int> Retries;
  std::optional<int> TimeOut;
  std::optional<int> SaveType;
  std::optional<int> MaxPerHost; // connections to one host over all files; 0: no limit
  std::optional<qint64> MinSize; // bytes
  std::optional<qint64> MaxSize;
  std::optional<int> MinWidth; // pixels
  std::optional<int> MinHeight;
  bool SkipThumbnails = false;    // drop an image whose enclosing link leads to a picture taken too
  std::optional<int> RenderPages; // --render: 0 never, 1 auto, 2 always (Settings.ini's RenderPages)
  QString InputFile;
  bool ListOnly = false;
  bool NoExtendedLinks = false; // the link extractor's plain search only, whatever Settings.ini says
  bool NoResume = false;        // start over rather than reuse what an interrupted run kept
  bool NoSkip = false;          // fetch files an earlier run saved into the folder again
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
};

// Parses AArguments (without the program name). False with AError set on a usage error.
bool ParseCliOptions(const QStringList &AArguments, TyaCliOptions &AOptions, QString &AError);

// The text of --help.
QString CliUsageText();

// Turns a --types value into ";"-separated extensions: a group name ("image", "audio", ...) gives
// the group's extensions; anything else is a list of extensions with or without their dots.
// Empty when the value names nothing.
QString ResolveFileTypes(const QString &AValue);

// A size in bytes as the size options take it: digits, optionally followed by K (KiB) or M
// (MiB), any case. No value for anything else.
std::optional<qint64> ParseByteSize(const QString &AText);

// The first piece of a --types value that is no group, has no dot and is no extension that a
// group or the MIME table knows ("imgae", a typing slip rather than a file type); empty when
// there is none.
QString UnknownFileType(const QString &AValue);

