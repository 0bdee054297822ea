/*
 * Takes URLs apart, resolves them and derives local file names from them, as plain text work. For
 * links, ResolveUrlReference has SplitUrl cut both texts into parts, MergePaths and
 * RemoveDotSegments build the path, and JoinUrl write the result. For files, GetUniqueFileName
 * shortens the name with FitFileName, probes the disk and takes the next number from a
 * process-wide memo guarded by a mutex. NoteFileNameTaken, called once the offered file exists,
 * moves that memo on and saves the next search a probe.
 */
#include "Lib/Download/yUrlUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <climits>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String InvalidFileNameChars("\"*/:<=>?\\|");
// The file-name set without the path delimiter "/".
const QLatin1String InvalidPathChars("\"*:<=>?\\|");
// FitFileName also reserves room for the seven digits of this limit, so raising it shortens long
// names further.
const int MaxUniqueNameTries = 1000000;
// Longest file name (one path component) the file systems take, in bytes.
const int MaxFileNameBytes = 255;
// A longer ending after the last dot is part of the name rather than an extension.
const int MaxExtensionBytes = 32;

// Anything of the name blocks it: a file, a folder, also a dangling symbolic link.
bool NameTaken(const QString &AFileName) {
  struct stat info;
  // Any lstat failure reads as a free name, and the answer holds only for this moment: creating
  // the file can still fail.
  return ::lstat(QFile::encodeName(AFileName).constData(), &info) == 0;
}

// Where the numbering of one name in one folder stands: the numbers 1..Taken are known to be
// taken. Others may add names at any time, which keeps that true; only a name that leaves the
// folder (deleted or moved away) can make it false, and the folder is watched for exactly that,
// so the search goes on from Taken + 1 and still finds the first free number. Without a watch
// (the system refuses one) every search starts at 1.
struct TyaNumbering {
  // For "/d/a.jpg" and the format " (%d)" the prefix is "a (" and the suffix ").jpg", so "a
  // (3).jpg" is number 3 of this family.
  QString Prefix; // name component up to the number
  QString Suffix; // after the number, extension included
  bool Watched = false;
  int Taken = 0;
  // The latest offer not yet reported as created; NoteFileNameTaken empties it.
  QString Offered;
  int OfferedNumber = 0;

  // The name AName has left the folder.
  void Forget(const QString &AName) {
    // The length test leaves at least one character for the number and keeps prefix and suffix
    // from overlapping in a short name.
    if (!AName.startsWith(Prefix) || !AName.endsWith(Suffix) || AName.size() <= Prefix.size() + Suffix.size())
      return;
    bool isNumber = false;
    const int number = AName.mid(Prefix.size(), AName.size() - Prefix.size() - Suffix.size()).toInt(&isNumber);
    // The numbers below the freed one are still taken: with Taken 5, losing number 3 sets Taken to
    // 2 and the next search begins at 3. A number above Taken was not counted, so its loss changes
    // nothing.
    if (isNumber && number > 0 && number <= Taken)
      Taken = number - 1;
  }
};

// Keeps the numbering of each family together with the inotify watches that keep it true. The
// class does not lock by itself: callers hold Lock while they use the tables, Watch or Drain, and
// they drain first, so that removals are applied before Taken is read.
class TyaNumberingMemo {
public:
  // Non-blocking, so that Drain ends on an empty queue instead of waiting for an event. If inotify
  // is refused the descriptor is -1, Watch returns false and the families search from 1 each time.
  TyaNumberingMemo() : FNotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~TyaNumberingMemo() {
    if (FNotify >= 0)
      ::close(FNotify);
  }

  std::mutex Lock;
  QHash<QString, TyaNumbering> Families; // by stem, extension and format
  QHash<QString, QString> Offered;       // name last offered -> its family

  // Watches AFolder for the family AKey; false when it cannot be watched.
  bool Watch(const QString &AFolder, const QString &AKey) {
    // Families of the same folder share its watch; a later one only adds its key.
    auto folder = FFolders.find(AFolder);
    if (folder == FFolders.end()) {
      if (FNotify < 0)
        return false;
      // Only removals are requested, since a name added to the folder cannot make a taken number
      // free.
      const int watch = ::inotify_add_watch(FNotify, QFile::encodeName(AFolder).constData(),
                                            IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      if (watch < 0)
        return false;
      FWatches.insert(watch, AFolder);
      folder = FFolders.insert(AFolder, {});
    }
    folder->append(AKey);
    return true;
  }

  // Applies the removals seen since the last call.
  void Drain() {
    if (FNotify < 0)
      return;
    // The event records are read in place, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(FNotify, buffer, sizeof buffer);
      // An empty queue shows up here as an error (EAGAIN), which is the normal end.
      if (got <= 0)
        return;
      for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        // Records vary in length: len counts the name with its padding and is 0 when the event
        // concerns the folder itself.
        at += ssize_t(sizeof(inotify_event) + event->len);
        // Events were lost, so any counted number may have become free; Taken 0 makes each family
        // search from 1 again.
        if (event->mask & IN_Q_OVERFLOW) {
          for (TyaNumbering &numbering : Families)
            numbering.Taken = 0;
        } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // IN_IGNORED means the kernel has already dropped the watch, so it is removed by hand
          // only in the other two cases.
          DropFolder(event->wd, (event->mask & IN_IGNORED) == 0);
        } else if (event->len > 0) {
          const QString name = QFile::decodeName(event->name);
          // The name may fit more than one family, so each family of the folder checks it. A watch
          // already dropped yields an empty list here, and its late events pass without effect.
          for (const QString &key : FFolders.value(FWatches.value(event->wd)))
            Families[key].Forget(name);
        }
      }
      // A read takes every queued event that fits: room for one more means the queue was empty.
      if (got <= ssize_t(sizeof buffer - sizeof(inotify_event) - NAME_MAX - 1))
        return;
    }
  }

private:
  // The folder itself is gone or moved: its families know nothing any more.
  void DropFolder(int AWatch, bool ARemoveWatch) {
    // Taking the entry makes a second call for the same watch do nothing, as when IN_IGNORED
    // follows the removal below. Entries in Offered may outlive their family; NoteFileNameTaken
    // allows for that.
    const QString folder = FWatches.take(AWatch);
    for (const QString &key : FFolders.take(folder))
      Families.remove(key);
    if (ARemoveWatch)
      ::inotify_rm_watch(FNotify, AWatch);
  }

  int FNotify;
  QHash<int, QString> FWatches;         // watch -> folder
  QHash<QString, QStringList> FFolders; // folder -> keys of its families
};

TyaNumberingMemo &NumberingMemo() {
  // Built on first use, which the language makes thread-safe for a local static; the memo's own
  // lock guards it afterwards.
  static TyaNumberingMemo memo;
  return memo;
}

QString ReplaceChars(const QString &S, QLatin1String AChars, QChar C) {
  QString result = S;
  for (QChar &ch : result)
    if (AChars.contains(ch))
      ch = C;
  return result;
}

// The components of a URL reference (RFC 3986, section 3); the flags tell an empty component
// from an absent one.
struct TUrlParts {
  QString Scheme, Authority, Path, Query, Fragment;
  bool HasScheme = false, HasAuthority = false, HasQuery = false, HasFragment = false;
};

bool IsSchemeChar(QChar C, bool AFirst) {
  if ((C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z'))
    return true;
  return !AFirst && ((C >= u'0' && C <= u'9') || C == u'+' || C == u'-' || C == u'.');
}

// Length of the scheme at the start of S (0 when S does not begin with "scheme:").
int SchemeLength(const QString &S) {
  // The colon alone decides, so "localhost:8080" has a scheme of length 9. IsAbsoluteUrl therefore
  // asks for "://" as well.
  int i = 0;
  while (i < S.size() && IsSchemeChar(S[i], i == 0))
    ++i;
  return i > 0 && i < S.size() && S[i] == u':' ? i : 0;
}

TUrlParts SplitUrl(const QString &S) {
  TUrlParts parts;
  int pos = 0;
  if (const int len = SchemeLength(S)) {
    parts.HasScheme = true;
    parts.Scheme = S.left(len);
    pos = len + 1;
  }
  // Finds the first delimiter from pos on, or the end of the text, without moving pos; the caller
  // advances it.
  auto endOf = [&](const char *ADelims) {
    int end = pos;
    while (end < S.size() && !QLatin1String(ADelims).contains(S[end]))
      ++end;
    return end;
  };
  if (S.mid(pos, 2) == QLatin1String("//")) {
    pos += 2;
    const int end = endOf("/?#");
    parts.HasAuthority = true;
    parts.Authority = S.mid(pos, end - pos);
    pos = end;
  }
  const int pathEnd = endOf("?#");
  parts.Path = S.mid(pos, pathEnd - pos);
  pos = pathEnd;
  if (pos < S.size() && S[pos] == u'?') {
    ++pos;
    const int end = endOf("#");
    parts.HasQuery = true;
    parts.Query = S.mid(pos, end - pos);
    pos = end;
  }
  if (pos < S.size() && S[pos] == u'#') {
    parts.HasFragment = true;
    parts.Fragment = S.mid(pos + 1);
  }
  return parts;
}

QString JoinUrl(const TUrlParts &AParts) {
  QString result;
  if (AParts.HasScheme)
    result += AParts.Scheme + u':';
  if (AParts.HasAuthority)
    result += QLatin1String("//") + AParts.Authority;
  result += AParts.Path;
  if (AParts.HasQuery)
    result += u'?' + AParts.Query;
  if (AParts.HasFragment)
    result += u'#' + AParts.Fragment;
  return result;
}

// RFC 3986, section 5.2.4.
QString RemoveDotSegments(QString AInput) {
  // Segments move from the input to the output, and ".." takes the last one back. "/a/b/../c"
  // first yields "/a/b"; then "/../c" becomes "/c" and the output "/a", which ends as "/a/c".
  QString output;
  // With no "/" in the output, lastIndexOf gives -1 and the output becomes empty, so surplus ".."
  // segments vanish: "/../x" gives "/x".
  auto dropLastSegment = [&output] { output.truncate(qMax(0, int(output.lastIndexOf(u'/')))); };
  while (!AInput.isEmpty()) {
    if (AInput.startsWith(QLatin1String("../")))
      AInput.remove(0, 3);
    else if (AInput.startsWith(QLatin1String("./")))
      AInput.remove(0, 2);
    else if (AInput.startsWith(QLatin1String("/./")))
      AInput.remove(0, 2);
    else if (AInput == QLatin1String("/."))
      AInput = QStringLiteral("/");
    else if (AInput.startsWith(QLatin1String("/../"))) {
      AInput.remove(0, 3);
      dropLastSegment();
    } else if (AInput == QLatin1String("/..")) {
      AInput = QStringLiteral("/");
      dropLastSegment();
    } else if (AInput == QLatin1String(".") || AInput == QLatin1String(".."))
      AInput.clear();
    else {
      // Searching from 1 passes over the segment's own leading "/", so at least one character
      // moves and the loop comes to an end.
      int next = AInput.indexOf(u'/', 1);
      if (next < 0)
        next = AInput.size();
      output += AInput.left(next);
      AInput.remove(0, next);
    }
  }
  return output;
}

// RFC 3986, section 5.2.3.
QString MergePaths(const TUrlParts &ABase, const QString &ARefPath) {
  if (ABase.HasAuthority && ABase.Path.isEmpty())
    return u'/' + ARefPath;
  // Keeps the base up to and including its last "/": "/a/b.html" with "c.jpg" gives "/a/c.jpg".
  // With no "/" the kept part is empty.
  return ABase.Path.left(ABase.Path.lastIndexOf(u'/') + 1) + ARefPath;
}

} // namespace

bool IsValidFileName(const QString &S) {
  for (QChar ch : S)
    if (InvalidFileNameChars.contains(ch))
      return false;
  return true;
}

QString ReplaceInvalidFileNameChars(const QString &S, QChar C) { return ReplaceChars(S, InvalidFileNameChars, C); }

QString ReplaceInvalidPathChars(const QString &S, QChar C) { return ReplaceChars(S, InvalidPathChars, C); }

QString GetUrlFileExt(const QString &AUrl) {
  // Scans back from the end of the whole URL, query included: "a.php?f=b.jpg" gives ".jpg", while
  // "a.jpg?x=1" stops at the same kind of dot but yields "", because ".jpg?x=1" holds invalid
  // characters.
  int pos = AUrl.size() - 1;
  while (pos >= 0 && AUrl[pos] != u'.' && AUrl[pos] != u'/' && AUrl[pos] != u':')
    --pos;
  if (pos < 0 || AUrl[pos] != u'.')
    return QString();
  const QString ext = AUrl.mid(pos);
  return IsValidFileName(ext) ? ext : QString();
}

// An empty text has size 0 and so no delimiter: IncludeTrailingUrlDelimiter turns it into "/",
// ExcludeTrailingUrlDelimiter leaves it empty.
bool IsUrlDelimiter(const QString &S, int AIndex) { return AIndex >= 1 && AIndex <= S.size() && S[AIndex - 1] == u'/'; }

QString IncludeTrailingUrlDelimiter(const QString &S) { return IsUrlDelimiter(S, S.size()) ? S : S + u'/'; }

QString ExcludeTrailingUrlDelimiter(const QString &S) { return IsUrlDelimiter(S, S.size()) ? S.left(S.size() - 1) : S; }

QString TrimRelativePrefix(const QString &S) {
  // Dots that belong to a name go as well: "/.cfg" gives "cfg".
  int i = 0;
  while (i < S.size() - 1 && (S[i] == u'.' || S[i] == u'/'))
    ++i;
  return i == 0 ? S : S.mid(i);
}

QString ExtractUrlFileName(const QString &S) {
  const int pos = qMax(S.lastIndexOf(u'/'), S.lastIndexOf(u':'));
  return S.mid(pos + 1);
}

QString ExcludeLeadingPathDelimiter(const QString &S) { return S.startsWith(PathDelim) ? S.mid(1) : S; }

bool HasDriveLetter(const QString &S) {
  const QString path = S.trimmed();
  return path.size() >= 2 && path[1] == u':';
}

QString GetFullSavePath(const QString &APath, const QString &ABasePath) {
  const QString path = APath.trimmed();
  if (path.isEmpty())
    return ABasePath;
  if (path.startsWith(PathDelim))
    return path;
  return JoinPath(ABasePath, APath);
}

QString JoinPath(const QString &ABasePath, const QString &ARelPath) {
  // A "/" at the end of the base is not doubled: "/s/" and "/a" give "/s/a".
  QString base = ABasePath;
  if (!base.endsWith(PathDelim))
    base += PathDelim;
  return base + ExcludeLeadingPathDelimiter(ARelPath);
}

QString ExtractUrlPath(const QString &AUrl) {
  const int schemeEnd = AUrl.indexOf(QLatin1String("://"));
  if (schemeEnd < 0)
    return AUrl;
  // Starts behind "://", whose own slashes would otherwise be taken for the end of the host.
  const int hostEnd = AUrl.indexOf(u'/', schemeEnd + 3);
  return hostEnd < 0 ? QString() : AUrl.mid(hostEnd + 1);
}

QString UrlToLocalPath(const QString &S) { return QString(S).replace(u'/', PathDelim); }

QString ExtractUrlHost(const QString &AUrl, bool AWithScheme) {
  QString host = AUrl.trimmed();
  const int schemeEnd = host.indexOf(QLatin1String("://"));
  if (schemeEnd >= 0)
    host.remove(0, schemeEnd + 3);
  const int hostEnd = host.indexOf(u'/');
  if (hostEnd >= 0)
    host.truncate(hostEnd);
  return AWithScheme ? QLatin1String("http://") + host : host;
}

QString ExtractSiteFolder(const QString &AUrl) {
  QString host = ExtractUrlHost(AUrl, false);
  // The host part also ends where a query or a fragment begins ("h.test?mail=a@b").
  const qsizetype end = host.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (end >= 0)
    host.truncate(end);
  // The last "@" counts, so a password that holds one goes too; without any, -1 + 1 removes
  // nothing. The query must be cut before this, or "h.test?mail=a@b" would leave "b".
  host.remove(0, host.lastIndexOf(u'@') + 1);
  host.replace(u'\\', u'_');
  // A host is one folder below the save folder, never a way out of it.
  if (host == QLatin1String(".") || host == QLatin1String(".."))
    return QString();
  return host;
}

QString CompleteStartUrl(const QString &AUrl) {
  QString url = AUrl;
  if (url.startsWith(QLatin1String("www"), Qt::CaseInsensitive))
    url.prepend(QLatin1String("http://"));
  return url.trimmed();
}

QString CheckStartUrl(const QString &AUrl) {
  const QString hint = QStringLiteral("give an http://, https:// or ftp:// address");
  // Checked ahead of QUrl, so that blanks get a message of their own.
  for (const QChar c : AUrl)
    if (c.isSpace() || c.category() == QChar::Other_Control)
      return QStringLiteral("a start URL holds no blanks or control characters; ") + hint;
  const QUrl url(AUrl, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool known =
      scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
  if (IsAbsoluteUrl(AUrl) && known && url.isValid() && !url.host().isEmpty())
    return QString();
  // A bare "host:port/path" is not completed (it reads as a scheme): say what was probably meant.
  if (IsBareHostUrl(AUrl))
    return hint + QStringLiteral(" (did you mean http://%1 ?)").arg(AUrl);
  return hint;
}

bool IsIndexPageUrl(const QString &AUrl, const QString &AHost) {
  const QString prefix = (IncludeTrailingUrlDelimiter(AHost) + QLatin1String("index.")).trimmed();
  return AUrl.trimmed().startsWith(prefix, Qt::CaseInsensitive);
}

QString FitFileName(const QString &AFileName, const QString &AFormat) {
  const int nameStart = AFileName.lastIndexOf(PathDelim) + 1;
  const QString name = AFileName.mid(nameStart);
  // Measured with the largest number: " (%d)" becomes " (1000000)", 10 bytes. The reserve applies
  // even if no number is needed later, so numbered names share the stem of the plain one.
  const int suffixBytes =
      QString(AFormat).replace(QLatin1String("%d"), QString::number(MaxUniqueNameTries)).toUtf8().size();
  if (name.toUtf8().size() + suffixBytes <= MaxFileNameBytes)
    return AFileName;
  const int dot = name.lastIndexOf(u'.');
  // A dot in first place begins the name and is no extension, so ".profile" is cut like any stem.
  QString ext = dot > 0 ? name.mid(dot) : QString();
  if (ext.toUtf8().size() > MaxExtensionBytes)
    ext.clear();
  const QByteArray stem = name.left(name.size() - ext.size()).toUtf8();
  // With a 10-byte suffix and ".jpg", 255 - 10 - 4 leaves 241 bytes for the stem. The name is
  // known to be too long, so a positive cut lies inside the stem and stem[cut] exists. UTF-8
  // continuation bytes have the form 10xxxxxx, which the mask below detects.
  int cut = qMax(0, MaxFileNameBytes - suffixBytes - int(ext.toUtf8().size()));
  // Back to the first byte of a character.
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
    --cut;
  return AFileName.left(nameStart) + QString::fromUtf8(stem.left(cut)) + ext;
}

QString GetUniqueFileName(const QString &AFileName, const QString &AFormat) {
  const QString fileName = FitFileName(AFileName, AFormat);
  // A free name needs no number, so this path takes no lock.
  if (!NameTaken(fileName))
    return fileName;
  const int nameStart = fileName.lastIndexOf(PathDelim) + 1;
  int extStart = fileName.lastIndexOf(u'.');
  // The dot found belongs to a folder, as in "/a.b/c", or there is none; the number then goes at
  // the very end.
  if (extStart < nameStart)
    extStart = fileName.size();
  const QString stem = fileName.left(extStart);
  const QString ext = fileName.mid(extStart);

  TyaNumberingMemo &memo = NumberingMemo();
  std::lock_guard<std::mutex> lock(memo.Lock);
  memo.Drain();
  // A file name cannot hold a zero character, so different splits into stem and extension never
  // give the same key.
  const QString key = stem + QChar(0) + ext + QChar(0) + AFormat;
  auto family = memo.Families.find(key);
  if (family == memo.Families.end()) {
    const int percent = AFormat.indexOf(QLatin1String("%d"));
    family = memo.Families.insert(key, {});
    family->Prefix = stem.mid(nameStart) + AFormat.left(qMax(0, percent));
    family->Suffix = (percent < 0 ? QString() : AFormat.mid(percent + 2)) + ext;
    // The watch is set before the first number is probed, so a removal during the search is queued
    // for the next Drain. The folder of "/d/a.jpg" is "/d"; for "/a.jpg" the minimum of 1 keeps
    // "/".
    family->Watched = memo.Watch(fileName.left(qMax(1, nameStart - 1)), key);
  }
  TyaNumbering &numbering = *family;
  for (int i = numbering.Watched ? numbering.Taken + 1 : 1; i <= MaxUniqueNameTries; ++i) {
    const QString candidate = stem + QString(AFormat).replace(QLatin1String("%d"), QString::number(i)) + ext;
    if (NameTaken(candidate))
      continue;
    // The numbers below i are taken, remembered or just probed. i itself is not counted, since the
    // file does not exist yet: a second call before its creation offers the same name again.
    numbering.Taken = i - 1;
    // Each family keeps one open offer, so the table does not grow with names that were never
    // created.
    memo.Offered.remove(numbering.Offered);
    numbering.Offered = candidate;
    numbering.OfferedNumber = i;
    memo.Offered.insert(candidate, key);
    return candidate;
  }
  return QString();
}

void NoteFileNameTaken(const QString &AFileName) {
  TyaNumberingMemo &memo = NumberingMemo();
  std::lock_guard<std::mutex> lock(memo.Lock);
  // Removals since the offer must lower Taken before it is compared. If 4 was offered with Taken 3
  // and number 2 has gone since, Taken is now 1, and counting 4 would hide the free 2.
  memo.Drain();
  const QString key = memo.Offered.take(AFileName);
  const auto family = memo.Families.find(key);
  // Ends here for a name that got no number, an offer since replaced, or a family dropped with its
  // folder.
  if (key.isEmpty() || family == memo.Families.end())
    return;
  family->Offered.clear();
  // Only an offer that continues the numbering moves it on.
  if (family->OfferedNumber == family->Taken + 1)
    family->Taken = family->OfferedNumber;
}

bool IsTextContentType(const QString &AContentType) {
  // Only the start is compared, so "text/html; charset=utf-8" counts as text.
  const QString type = AContentType.trimmed();
  return type.isEmpty() || type.startsWith(QLatin1String("text"), Qt::CaseInsensitive);
}

bool IsResponseOK(const QString &AResponseText) { return AResponseText.toUpper().contains(QLatin1String("OK")); }

QStringList SplitQuotedText(const QString &AText) {
  QStringList pieces;
  QString piece;
  // The quote character now open, null outside quotes. The other kind is plain text inside, and an
  // unclosed quote runs to the end: a;'b;c';d gives a, 'b;c' and d.
  QChar quote;
  for (QChar ch : AText) {
    if (quote.isNull() && (ch == u';' || ch == u'\r' || ch == u'\n')) {
      if (!piece.isEmpty())
        pieces.append(piece);
      piece.clear();
      continue;
    }
    if (ch == u'\'' || ch == u'"') {
      if (quote.isNull())
        quote = ch;
      else if (quote == ch)
        quote = QChar();
    }
    piece += ch;
  }
  if (!piece.isEmpty())
    pieces.append(piece);
  return pieces;
}

bool IsAbsoluteUrl(const QString &S) {
  const int len = SchemeLength(S);
  return len > 0 && S.mid(len, 3) == QLatin1String("://");
}

QString ResolveUrlReference(const QString &ABase, const QString &ARef) {
  const TUrlParts base = SplitUrl(ABase);
  if (!base.HasScheme)
    return ARef;
  const TUrlParts ref = SplitUrl(ARef);
  TUrlParts target;
  if (ref.HasScheme) {
    target = ref;
    target.Path = RemoveDotSegments(ref.Path);
  } else {
    if (ref.HasAuthority) {
      target = ref;
      target.Path = RemoveDotSegments(ref.Path);
    } else {
      target.HasAuthority = base.HasAuthority;
      target.Authority = base.Authority;
      if (ref.Path.isEmpty()) {
        target.Path = base.Path;
        // The flag lets a bare "?" replace the base's query with an empty one; an empty reference
        // keeps the query.
        target.HasQuery = ref.HasQuery || base.HasQuery;
        target.Query = ref.HasQuery ? ref.Query : base.Query;
      } else {
        target.Path = RemoveDotSegments(ref.Path.startsWith(u'/') ? ref.Path : MergePaths(base, ref.Path));
        target.HasQuery = ref.HasQuery;
        target.Query = ref.Query;
      }
    }
    target.HasScheme = true;
    target.Scheme = base.Scheme;
  }
  // The base's fragment is never inherited, so an empty reference gives the base without its "#"
  // part.
  target.HasFragment = ref.HasFragment;
  target.Fragment = ref.Fragment;
  return JoinUrl(target);
}

bool IsBareHostUrl(const QString &S) {
  // Either a dotted name with an optional port or an undotted one with a port, up to "/" or the
  // end: "localhost:8080" matches, "localhost" alone does not.
  static const QRegularExpression bareHost(
      QStringLiteral("^([A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+(:[0-9]+)?|[A-Za-z0-9-]+:[0-9]+)(/|$)"));
  return !IsAbsoluteUrl(S) && bareHost.match(S).hasMatch();
}
