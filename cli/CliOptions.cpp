/*
 * Turns the arguments of kestrup-cli into a checked TyaCliOptions and holds the help text.
 * ParseCliOptions registers the options with Qt's parser, reads them back, and checks single
 * values before combinations; the first problem ends it with a message in AError. Whole-number and
 * size options are driven by two tables, while the rest are handled one by one. The value of
 * --types goes through both ResolveFileTypes and UnknownFileType, which share the program's tables
 * of groups and MIME types. main calls this before it reads the settings, so nothing here can
 * depend on Settings.ini having been read.
 */
#include "cli/CliOptions.h"

#include "Lib/Download/yHttpUtils.h"
#include "Lib/Download/yUrlInfo.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {
// One whole-number option: its long name, the TyaCliOptions member it fills and the inclusive
// range it accepts. The pointer to member lets a single loop write into different fields.
struct IntOption {
  const char *Name;
  std::optional<int> TyaCliOptions::*Field;
  int Min;
  int Max;
};

// ParseCliOptions walks this table twice, once to register the options and once to read them, so a
// new row is enough to add an option. CliUsageText repeats names and some ranges by hand and has
// to be kept in step. The pixel limits end at 1 << 24, which is 16777216.
const IntOption cIntOptions[] = {
    {"depth", &TyaCliOptions::Depth, 0, 1000},           {"limits", &TyaCliOptions::Limits, 0, 2},
    {"files", &TyaCliOptions::Files, 1, 1000},           {"connections", &TyaCliOptions::Connections, 1, 10},
    {"retries", &TyaCliOptions::Retries, 0, 1000},       {"timeout", &TyaCliOptions::TimeOut, 1, 3600000},
    {"save-type", &TyaCliOptions::SaveType, 0, 2},       {"max-per-host", &TyaCliOptions::MaxPerHost, 0, 1000},
    {"min-width", &TyaCliOptions::MinWidth, 1, 1 << 24}, {"min-height", &TyaCliOptions::MinHeight, 1, 1 << 24},
};

// Like IntOption, but without a range: ParseByteSize alone decides whether the text is acceptable.
struct SizeOption {
  const char *Name;
  std::optional<qint64> TyaCliOptions::*Field;
};

const SizeOption cSizeOptions[] = {{"min-size", &TyaCliOptions::MinSize}, {"max-size", &TyaCliOptions::MaxSize}};

QString Option(const char *AName) { return QString::fromLatin1(AName); }
} // namespace

// Written out by hand because the options are registered with empty descriptions, so Qt's parser
// has no help text of its own to offer. The caller prints it as it stands, including the final
// line break.
QString CliUsageText() {
  return QStringLiteral("Usage: kestrup-cli [options] URL\n"
                        "       kestrup-cli [options] --input FILE\n"
                        "\n"
                        "Reads the page at URL, finds the links to wanted files (images by default) and downloads\n"
                        "them. Options override Settings.ini for this run only.\n"
                        "\n"
                        "  -o, --output DIR      save folder (relative: below the default save folder)\n"
                        "      --types T         group (image, audio, video, html, archive, docs, executables,\n"
                        "                        graphic) or a \";\"-list of extensions, e.g. \"jpg;png\"; an\n"
                        "                        extension no group or MIME type knows takes its dot (\".webp\")\n"
                        "      --depth N         page levels to read (default 1)\n"
                        "      --limits 0|1|2    0 any host, 1 same host, 2 below the start URL (default 1)\n"
                        "      --files N         files at a time\n"
                        "      --connections N   connections per file (1 to 10)\n"
                        "      --retries N       retries of a failed file\n"
                        "      --max-per-host N  connections to one host at most, over all files (0: no limit)\n"
                        "      --timeout MS      read time-out in milliseconds\n"
                        "      --save-type 0|1|2 0 file name only, 1 URL path, 2 tag folder\n"
                        "      --min-size S      only files of at least S bytes (K and M suffixes: 200K, 2M)\n"
                        "      --max-size S      only files of at most S bytes\n"
                        "      --min-width N     only pictures at least N pixels wide\n"
                        "      --min-height N    only pictures at least N pixels high\n"
                        "                        (the size options ask each found file for its first 64 KiB; a\n"
                        "                        file whose size or pixel size stays unknown is left out)\n"
                        "      --skip-thumbnails leave out an image whose enclosing link leads to a picture that\n"
                        "                        is taken itself (a gallery's thumbnail)\n"
                        "      --list-only       download nothing; print URL<TAB>referer<TAB>tag<TAB>size<TAB>WxH\n"
                        "                        per found file (size in bytes and pixel size empty when unknown)\n"
                        "      --render never|auto|always\n"
                        "                        also read pages as a browser shows them after their scripts\n"
                        "                        ran (needs chromium): auto when a page's own links name no\n"
                        "                        wanted file (default: RenderPages of Settings.ini, auto)\n"
                        "      --no-extended-links\n"
                        "                        only href and src values: no srcset, lazy-loading, CSS or\n"
                        "                        page-image links\n"
                        "      --no-resume       start over: do not reuse what an interrupted run kept\n"
                        "      --no-skip         fetch again the files an earlier run saved into the folder\n"
                        "      --input FILE      download the URLs of FILE (one a line; \"-\" reads standard\n"
                        "                        input) without reading a page\n"
                        "  -q, --quiet           no progress, only errors and the summary's failures\n"
                        "  -h, --help            this text\n"
                        "  -v, --version         the version\n"
                        "\n"
                        "Exit status: 0 every file finished, 1 some failed or the run was interrupted,\n"
                        "2 usage error or unreadable start page.\n");
}

QString ResolveFileTypes(const QString &AValue) {
  const QString value = AValue.trimmed();
  // The group lookup takes the whole value; the pieces of a list are not looked up as groups but
  // taken as extensions.
  if (TyaFileTypes *group = GetUrlInfo()->GetFileTypesByName(value))
    return group->Text();
  QStringList extensions;
  // Each piece is copied because it is trimmed and given its dot in place. If the value names no
  // group, "jpg; .png ;;" gives ".jpg;.png".
  for (QString ext : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    ext = ext.trimmed();
    // A blank piece or a lone dot names nothing. Dropping both lets a value such as ";." end up
    // empty, which ParseCliOptions reports as an error.
    if (ext.isEmpty() || ext == QLatin1String("."))
      continue;
    if (!ext.startsWith(QLatin1Char('.')))
      ext.prepend(QLatin1Char('.'));
    extensions << ext;
  }
  return extensions.join(QLatin1Char(';'));
}

std::optional<qint64> ParseByteSize(const QString &AText) {
  // Anchored at both ends, so signs, fractions and other units are refused: "-1", "1.5M" and "2G"
  // give no value. Blanks around the number and before the suffix are accepted.
  static const QRegularExpression size(QStringLiteral("^\\s*([0-9]{1,15})\\s*([kKmM]?)\\s*$"));
  const QRegularExpressionMatch match = size.match(AText);
  if (!match.hasMatch())
    return std::nullopt;
  // No suffix counts as bytes, k or K as 1024, and what remains, m or M, as 1024 * 1024. So "200K"
  // gives 204800 and "2M" gives 2097152.
  const qint64 unit = match.captured(2).isEmpty()                         ? 1
                      : match.captured(2).toLower() == QLatin1String("k") ? 1024
                                                                          : 1024 * 1024;
  return match.captured(1).toLongLong() * unit;
}

QString UnknownFileType(const QString &AValue) {
  const QString value = AValue.trimmed();
  if (GetUrlInfo()->GetFileTypesByName(value))
    return QString();
  for (const QString &piece : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString ext = piece.trimmed();
    // A leading dot is the user's way to insist on an extension that no table has, so such a piece
    // is accepted unchecked.
    if (ext.isEmpty() || ext.startsWith(QLatin1Char('.')))
      continue;
    // Any one of three sources is enough: the file type groups, the web image types or the MIME
    // table. The first two are asked without the dot, the MIME table with it.
    const bool known = GetUrlInfo()->CheckFileExt(ext) || TyaWebImageFileTypes().CheckExists(ext) ||
                       !GetHttpInfoController()->GetContentTypeByFileExt(QLatin1Char('.') + ext).isEmpty();
    if (!known)
      return ext;
  }
  return QString();
}

// Works through the options in a fixed order and stops at the first error. On false, AOptions may
// already hold the values read before the error, so the caller should not go on with it.
bool ParseCliOptions(const QStringList &AArguments, TyaCliOptions &AOptions, QString &AError) {
  QCommandLineParser parser;
  // Makes "-types" mean "--types" instead of a cluster of one-letter options. The price is that
  // "-qh" is not read as "-q -h".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // An option given a value name, here DIR, expects a value; those registered without one further
  // down are plain switches.
  parser.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("DIR")});
  parser.addOption({QStringLiteral("types"), QString(), QStringLiteral("T")});
  for (const IntOption &option : cIntOptions)
    parser.addOption({Option(option.Name), QString(), QStringLiteral("N")});
  for (const SizeOption &option : cSizeOptions)
    parser.addOption({Option(option.Name), QString(), QStringLiteral("S")});
  parser.addOption({QStringLiteral("skip-thumbnails"), QString()});
  parser.addOption({QStringLiteral("input"), QString(), QStringLiteral("FILE")});
  parser.addOption({QStringLiteral("render"), QString(), QStringLiteral("WHEN")});
  parser.addOption({QStringLiteral("list-only"), QString()});
  parser.addOption({QStringLiteral("no-extended-links"), QString()});
  parser.addOption({QStringLiteral("no-resume"), QString()});
  parser.addOption({QStringLiteral("no-skip"), QString()});
  parser.addOption({{QStringLiteral("q"), QStringLiteral("quiet")}, QString()});
  parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
  parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QString()});

  // Qt's parse() takes the first entry for the program name, and AArguments comes without it, so a
  // name is put in front; otherwise the first real argument would be swallowed. Unlike process(),
  // parse() neither prints nor exits, which leaves the error to the caller.
  if (!parser.parse(QStringList{QStringLiteral("kestrup-cli")} + AArguments)) {
    AError = parser.errorText();
    return false;
  }
  AOptions.Help = parser.isSet(QStringLiteral("help"));
  AOptions.Version = parser.isSet(QStringLiteral("version"));
  // Leaves before the checks below, so --help and --version work without a start URL. A command
  // line that parse() refuses still fails, even with --help in it.
  if (AOptions.Help || AOptions.Version)
    return true;

  // The optional fields are set only when the option was given; an empty one means the user said
  // nothing about that setting.
  if (parser.isSet(QStringLiteral("output")))
    AOptions.OutputDir = parser.value(QStringLiteral("output"));
  if (parser.isSet(QStringLiteral("types"))) {
    const QString types = ResolveFileTypes(parser.value(QStringLiteral("types")));
    const QString unknown = UnknownFileType(parser.value(QStringLiteral("types")));
    // Needed besides the empty check below, since a misspelt word still resolves to a non-empty
    // extension: "imgae" would become ".imgae".
    if (!unknown.isEmpty()) {
      AError = QStringLiteral("--types: \"%1\" is no group (image, audio, video, html, archive, docs, executables, "
                              "graphic) and no known extension; write \".%1\" for an extension of your own")
                   .arg(unknown);
      return false;
    }
    if (types.isEmpty()) {
      AError = QStringLiteral("--types names no file type: %1").arg(parser.value(QStringLiteral("types")));
      return false;
    }
    AOptions.FileTypes = types;
  }
  for (const IntOption &option : cIntOptions) {
    if (!parser.isSet(Option(option.Name)))
      continue;
    bool ok = false;
    // Text that is no number, or one too large for int, clears ok and gets the same message as a
    // value out of range. With "--files 0" the value is below Min, so the message asks for 1 to
    // 1000. If an option is repeated, value() returns the last one.
    const int value = parser.value(Option(option.Name)).toInt(&ok);
    if (!ok || value < option.Min || value > option.Max) {
      AError = QStringLiteral("--%1 takes a whole number from %2 to %3")
                   .arg(Option(option.Name))
                   .arg(option.Min)
                   .arg(option.Max);
      return false;
    }
    AOptions.*(option.Field) = value;
  }
  for (const SizeOption &option : cSizeOptions) {
    if (!parser.isSet(Option(option.Name)))
      continue;
    // The result goes straight into the field; an empty optional afterwards means the text was no
    // size.
    AOptions.*(option.Field) = ParseByteSize(parser.value(Option(option.Name)));
    if (!(AOptions.*(option.Field))) {
      AError = QStringLiteral("--%1 takes a size in bytes, optionally with K or M (200K, 2M)").arg(Option(option.Name));
      return false;
    }
  }
  // Equal limits are allowed: 2M and 2048K are both 2097152 and select files of exactly that size.
  if (AOptions.MinSize && AOptions.MaxSize && *AOptions.MinSize > *AOptions.MaxSize) {
    AError = QStringLiteral("--min-size is larger than --max-size: no file can pass");
    return false;
  }
  AOptions.SkipThumbnails = parser.isSet(QStringLiteral("skip-thumbnails"));
  if (parser.isSet(QStringLiteral("render"))) {
    // The position in this list is the value stored in RenderPages (never 0, auto 1, always 2), so
    // the order matters. The comparison is case-sensitive: "Auto" gives -1 and is refused.
    const int when = QStringList{QStringLiteral("never"), QStringLiteral("auto"), QStringLiteral("always")}.indexOf(
        parser.value(QStringLiteral("render")));
    if (when < 0) {
      AError = QStringLiteral("--render takes never, auto or always");
      return false;
    }
    AOptions.RenderPages = when;
  }
  // value() returns an empty string when the option is missing, so an empty --input counts as not
  // given.
  AOptions.InputFile = parser.value(QStringLiteral("input"));
  AOptions.ListOnly = parser.isSet(QStringLiteral("list-only"));
  AOptions.NoExtendedLinks = parser.isSet(QStringLiteral("no-extended-links"));
  AOptions.NoResume = parser.isSet(QStringLiteral("no-resume"));
  AOptions.NoSkip = parser.isSet(QStringLiteral("no-skip"));
  AOptions.Quiet = parser.isSet(QStringLiteral("quiet"));

  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) {
    AError = QStringLiteral("one start URL only, got: %1").arg(positional.join(QLatin1Char(' ')));
    return false;
  }
  AOptions.Url = positional.isEmpty() ? QString() : CompleteStartUrl(positional.first());
  // Both sides are equal when neither source or both sources were given, and both cases are
  // errors. Whether Url is empty then tells which message fits.
  if (AOptions.InputFile.isEmpty() == AOptions.Url.isEmpty()) {
    AError = AOptions.Url.isEmpty() ? QStringLiteral("a start URL or --input FILE is needed")
                                    : QStringLiteral("give either a start URL or --input FILE, not both");
    return false;
  }
  if (AOptions.ListOnly && !AOptions.InputFile.isEmpty()) {
    AError = QStringLiteral("--list-only reads a page; it does not go with --input");
    return false;
  }
  if (!AOptions.Url.isEmpty()) {
    // The completed URL is checked, but the message shows what the user typed.
    const QString reason = CheckStartUrl(AOptions.Url);
    if (!reason.isEmpty()) {
      // Both texts go in through one arg call, which replaces the markers in a single pass. With
      // chained calls, a "%2" inside a percent-encoded URL could be taken for the second marker.
      AError = QStringLiteral("not a usable start URL: %1: %2").arg(positional.first(), reason);
      return false;
    }
  }
  return true;
}
