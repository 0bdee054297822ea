#pragma once
// Text rules on URLs and local paths, shared by every unit that handles a link. They are plain
// string operations on purpose (no percent-decoding, no host normalisation): what they return
// decides which links the crawl follows and which files are reported. Stateless; callable from
// any thread. Positions are counted from 1 where a function takes an index, as the callers do.

#include <QChar>
#include <QString>
#include <QStringList>

// The local path delimiter.
inline constexpr QChar PathDelim = QLatin1Char('/');

// True when S holds none of the ten invalid file-name characters " * / : < = > ? \ | .
bool IsValidFileName(const QString &S);
// S with every invalid file-name character replaced by C.
QString ReplaceInvalidFileNameChars(const QString &S, QChar C);
// S with every invalid path character replaced by C; the invalid path set is the file-name set
// without the path delimiter "/", so a backslash is replaced as well.
QString ReplaceInvalidPathChars(const QString &S, QChar C);

// The extension of the last part of a URL, dot included and case kept ("" when the last of
// ".", "/", ":" is not a dot or the extension holds an invalid file-name character).
QString GetUrlFileExt(const QString &AUrl);

// True when the character at AIndex (from 1) exists and is "/".
bool IsUrlDelimiter(const QString &S, int AIndex);
QString IncludeTrailingUrlDelimiter(const QString &S);
// Removes one trailing "/".
QString ExcludeTrailingUrlDelimiter(const QString &S);
// Drops the leading run of "." and "/" (never the last character): "../../img/a.gif" -> "img/a.gif".
QString TrimRelativePrefix(const QString &S);
// The text after the last "/" or ":"; all of S when it holds neither.
QString ExtractUrlFileName(const QString &S);
// Removes one leading path delimiter.
QString ExcludeLeadingPathDelimiter(const QString &S);
// True when the trimmed S has a second character and it is ":".
bool HasDriveLetter(const QString &S);

// The save folder for APath: ABasePath when APath is blank, the trimmed APath when it is absolute
// (leading "/"), otherwise APath joined below ABasePath.
QString GetFullSavePath(const QString &APath, const QString &ABasePath);
// ABasePath + "/" + ARelPath without one leading "/" of ARelPath; an empty base gives "/".
QString JoinPath(const QString &ABasePath, const QString &ARelPath);
// The part after the host: "http://h/a/b.jpg" -> "a/b.jpg"; "" for "http://h"; AUrl itself when it
// holds no "://".
QString ExtractUrlPath(const QString &AUrl);
// A URL path as a local path; URL and local delimiters are both "/" here.
QString UrlToLocalPath(const QString &S);
// The host of AUrl (port and user information kept); with AWithScheme, "http://" + host whatever
// the URL's own scheme.
QString ExtractUrlHost(const QString &AUrl, bool AWithScheme);
// The folder a start URL names when the site is the save folder: its host and port without
// any "user:password@" (credentials never name a folder), a backslash made "_"; empty when that
// names no folder of its own ("", ".", "..").
QString ExtractSiteFolder(const QString &AUrl);
// The start URL as the Download command completes it: "www" (as typed) gets "http://" in front,
// then the text is trimmed.
QString CompleteStartUrl(const QString &AUrl);
// Empty when AUrl (completed) can start a run: an http, https or ftp URL with a host and no
// blank or control character. Otherwise the reason, in English, for a usage error.
QString CheckStartUrl(const QString &AUrl);
// True when the trimmed AUrl starts, ignoring case, with AHost + "/index.".
bool IsIndexPageUrl(const QString &AUrl, const QString &AHost);

// AFileName when nothing of that name exists, else the first free name of the form folder + base
// name + AFormat with "%d" replaced by 1, 2, ... + extension; "" after 1000000 taken names.
// A name too long for the file system is shortened first (see FitFileName). Where the numbering
// of a name stands is remembered per folder (the numbers found taken, and those taken through
// NoteFileNameTaken), and the folder is watched for names that leave it, so the search need not
// start at 1 again and still gives the first free number.
QString GetUniqueFileName(const QString &AFileName, const QString &AFormat);
// Tells the numbering that AFileName, returned by GetUniqueFileName, has been created.
void NoteFileNameTaken(const QString &AFileName);
// AFileName with its last component cut to fit 255 bytes of UTF-8 together with the longest
// number AFormat may add: the name is cut at a character boundary before its extension, which is
// kept (an ending of more than 32 bytes after the last dot counts as part of the name).
QString FitFileName(const QString &AFileName, const QString &AFormat);

// True for a blank content type or one starting with "text", ignoring case.
bool IsTextContentType(const QString &AContentType);
// True when the upper-cased response text contains "OK".
bool IsResponseOK(const QString &AResponseText);

// The pieces of AText between ";" and line breaks, a quoted part ('...' or "...") never split;
// empty pieces dropped, spaces and quotes kept. File-type lists and script statements use it.
QStringList SplitQuotedText(const QString &AText);

// True when S begins with a scheme (a letter, then letters, digits, "+", "-" or ".") and "://".
bool IsAbsoluteUrl(const QString &S);
// True when S, without a scheme, begins with a host name that has a dot or a port
// ("www.example.com", "example.com/photos", "127.0.0.1:8080/"): a web address typed without
// "http://".
bool IsBareHostUrl(const QString &S);
// Resolves the reference ARef against the absolute URL ABase as browsers do (RFC 3986, section
// 5.2), on the text as written: nothing is decoded or case-folded, and "." and ".." segments are
// removed. ARef is returned unchanged when ABase has no scheme.
QString ResolveUrlReference(const QString &ABase, const QString &ARef);
