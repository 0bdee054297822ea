#include "Lib/Download/ySavedFiles.h"

#include "Lib/Download/ySegmentMap.h"
#include "Lib/platform/yProgramFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record longer than this is not one of ours.
constexpr qint64 MaxRecordBytes = 256LL * 1024 * 1024;
// Beyond this many lines per counted file (and some), Load writes the record anew.
constexpr int CompactFactor = 2;
constexpr int CompactSlack = 100;

QByteArray RecordPath(const QString &AFolder) { return QFile::encodeName(TyaSavedFiles::RecordFileName(AFolder)); }

// Opens the record for AFlags, refusing a link and a file of another user.
int OpenRecord(const QByteArray &APath, int AFlags) {
  const int file = ::open(APath.constData(), AFlags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0)
    return -1;
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(file);
    return -1;
  }
  return file;
}

// Writes AData to AFile with one write where the system allows.
bool WriteAll(int AFile, const QByteArray &AData) {
  const char *data = AData.constData();
  qint64 left = AData.size();
  while (left > 0) {
    const ssize_t n = ::write(AFile, data, size_t(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    left -= n;
  }
  return true;
}

bool WriteAndClose(int AFile, const QByteArray &AData) {
  const bool written = WriteAll(AFile, AData);
  return ::close(AFile) == 0 && written;
}

// Finding a folder's record file (the folder's canonical path, the data folder, making its
// "SavedFiles") and opening it cost more than appending a line, and a run appends to one folder's
// record file by file: the last answer is kept, with the file open for appending while it keeps
// its name (a record written anew replaces it), and asked anew when it cannot be opened.
struct TyaRecordFileMemo {
  QString Folder;
  QString Home;
  QString File;
  int Appender = -1;
  ~TyaRecordFileMemo() { CloseAppender(); }
  // True when this memo answers for AFolder under the current program folder.
  bool Knows(const QString &AFolder) const {
    return !File.isEmpty() && Folder == AFolder && Home == qEnvironmentVariable("KESTRUP_HOME");
  }
  void CloseAppender() {
    if (Appender >= 0)
      ::close(Appender);
    Appender = -1;
  }
};

TyaRecordFileMemo &RecordFileMemo() {
  static TyaRecordFileMemo memo;
  return memo;
}

// AFolder's record file, opened for AFlags (see OpenRecord); -1 when it cannot be.
int OpenRecordOf(const QString &AFolder, int AFlags) {
  TyaRecordFileMemo &memo = RecordFileMemo();
  if (memo.Knows(AFolder)) {
    const int file = OpenRecord(QFile::encodeName(memo.File), AFlags);
    if (file >= 0)
      return file;
  }
  memo.CloseAppender();
  memo.Folder = AFolder;
  memo.Home = qEnvironmentVariable("KESTRUP_HOME");
  memo.File = TyaSavedFiles::RecordFileName(AFolder);
  return OpenRecord(QFile::encodeName(memo.File), AFlags);
}

// AFolder's record file open for appending, kept open by the memo; -1 when it cannot be opened.
int AppenderOf(const QString &AFolder) {
  TyaRecordFileMemo &memo = RecordFileMemo();
  struct stat info {};
  if (memo.Appender >= 0 && memo.Knows(AFolder) && ::fstat(memo.Appender, &info) == 0 && info.st_nlink > 0)
    return memo.Appender;
  memo.CloseAppender();
  memo.Appender = OpenRecordOf(AFolder, O_WRONLY | O_CREAT | O_APPEND);
  return memo.Appender;
}

QByteArray ToLine(const TyaSavedFile &AFile) {
  const QJsonObject object{{QStringLiteral("url"), AFile.Url},
                           {QStringLiteral("size"), double(AFile.Size)},
                           {QStringLiteral("etag"), AFile.ETag},
                           {QStringLiteral("modified"), AFile.LastModified},
                           {QStringLiteral("name"), AFile.Name}};
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A name below the folder: relative, without "." or ".." steps.
bool IsInnerName(const QString &AName) {
  if (AName.isEmpty() || AName.startsWith(QLatin1Char('/')))
    return false;
  for (const QString &step : AName.split(QLatin1Char('/')))
    if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
      return false;
  return true;
}

bool FromLine(const QByteArray &ALine, TyaSavedFile &AFile) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(ALine, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return false;
  const QJsonObject object = document.object();
  const QJsonValue size = object.value(QStringLiteral("size"));
  AFile.Url = object.value(QStringLiteral("url")).toString();
  AFile.Size = qint64(size.toDouble(-1));
  AFile.ETag = object.value(QStringLiteral("etag")).toString();
  AFile.LastModified = object.value(QStringLiteral("modified")).toString();
  AFile.Name = object.value(QStringLiteral("name")).toString();
  return !AFile.Url.isEmpty() && size.isDouble() && AFile.Size >= 0 && double(AFile.Size) == size.toDouble() &&
         IsInnerName(AFile.Name);
}

// Replaces the record by one line per counted file; another run appending meanwhile may lose its
// line, which only means that file is fetched once more.
void Rewrite(const QString &AFolder, const QHash<QString, TyaSavedFile> &AFiles) {
  QByteArray text;
  for (const TyaSavedFile &file : AFiles)
    text += ToLine(file);
  const QByteArray target = RecordPath(AFolder);
  const QByteArray temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
  const int file = OpenRecord(temporary, O_WRONLY | O_CREAT | O_EXCL);
  if (file < 0)
    return;
  if (!WriteAndClose(file, text) || ::rename(temporary.constData(), target.constData()) != 0)
    ::unlink(temporary.constData());
}

} // namespace

QString TyaSavedFiles::RecordFileName(const QString &AFolder) {
  const QDir folder(AFolder);
  const QString canonical = folder.canonicalPath();
  const QByteArray path = (canonical.isEmpty() ? QDir::cleanPath(folder.absolutePath()) : canonical).toUtf8();
  const QString records = DataPath(QStringLiteral("SavedFiles"));
  QDir().mkpath(records);
  return records + QLatin1Char('/') +
         QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32)) +
         QStringLiteral(".jsonl");
}

TyaSavedFiles TyaSavedFiles::Load(const QString &AFolder) {
  TyaSavedFiles record;
  record.FFolder = AFolder;
  const int file = OpenRecordOf(AFolder, O_RDONLY | O_NONBLOCK);
  if (file < 0)
    return record;
  QFile reader;
  QByteArray text;
  if (reader.open(file, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) && reader.size() <= MaxRecordBytes)
    text = reader.readAll();
  reader.close();
  // The last line may have been cut short by a crash: it ends without its line break.
  const QList<QByteArray> lines = text.split('\n');
  for (int i = 0; i + 1 < lines.size(); ++i) {
    TyaSavedFile saved;
    if (FromLine(lines[i], saved))
      record.FFiles.insert(saved.Url, saved);
  }
  if (lines.size() - 1 > CompactFactor * record.FFiles.size() + CompactSlack)
    Rewrite(AFolder, record.FFiles);
  return record;
}

bool TyaSavedFiles::Append(const QString &AFolder, const TyaSavedFile &AFile) {
  const int file = AppenderOf(AFolder);
  // One write per line: lines of runs appending at the same time do not mix.
  if (file >= 0 && WriteAll(file, ToLine(AFile)))
    return true;
  RecordFileMemo().CloseAppender();
  return false;
}

const TyaSavedFile *TyaSavedFiles::Find(const QString &AUrl) const {
  const auto found = FFiles.constFind(UrlWithoutPassword(AUrl));
  return found == FFiles.cend() ? nullptr : &*found;
}

bool TyaSavedFiles::StillThere(const QString &AUrl) const {
  const TyaSavedFile *saved = Find(AUrl);
  if (!saved)
    return false;
  const QFileInfo info(QDir(FFolder).filePath(saved->Name));
  return info.isFile() && !info.isSymLink() && info.size() == saved->Size;
}
