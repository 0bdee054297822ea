#pragma once
// File-type groups and the shared URL information object.
//
// A group is a named, ordered list of extensions with their dot (".jpg"); look-ups ignore case.
// Eight fixed groups decide what is a page and what is a final file; the base class, empty,
// serves as the editable file-type selection of an analysis run.
//
// TyaUrlInfo owns the eight groups and the known URL schemes. One instance lives for the whole
// process (GetUrlInfo). Its data never changes after construction, so every query may run on any
// thread without locking; only CheckForceFileDir takes the lock.

#include <QString>
#include <memory>
#include <vector>

class TyaStringList;

class TyaFileTypes {
public:
  TyaFileTypes();
  virtual ~TyaFileTypes();
  TyaFileTypes(const TyaFileTypes &) = delete;
  TyaFileTypes &operator=(const TyaFileTypes &) = delete;

  // The group's fixed key ("Image"); empty in the base class.
  virtual QString Name() const;
  // The group's translated caption; empty in the base class.
  virtual QString DisplayName() const;
  virtual QString Description() const;

  int Count() const;
  bool IsEmpty() const { return Count() == 0; }
  QString GetFileType(int AIndex) const;

  // The non-empty extensions joined by ";".
  QString Text() const;
  // Replaces the list by the pieces of AValue (";" and line breaks separate them, never inside a
  // quoted part); each piece is trimmed and given a leading "." when it has none.
  void SetText(const QString &AValue);

  // True when the list holds AFileExt (trimmed, "." added when missing), ignoring case.
  bool CheckExists(const QString &AFileExt) const;
  // True when the URL's extension (GetUrlFileExt) is in the list.
  bool CheckExistsByUrl(const QString &AUrl) const;

protected:
  // Fills the list; a subclass calls its own override from its constructor.
  virtual void InitFileTypes() {}

  std::unique_ptr<TyaStringList> FFileTypes;
};

// Description of one fixed group.
struct TyaFileTypesInfo {
  const char *Name;
  const char *DisplayKey;
  const char *DisplayText;
  const char *FileTypes; // joined by ";"
};

// A group whose name, caption and extensions come from a fixed description.
class TyaFixedFileTypes : public TyaFileTypes {
public:
  QString Name() const override;
  QString DisplayName() const override;

protected:
  explicit TyaFixedFileTypes(const TyaFileTypesInfo &AInfo);
  void InitFileTypes() override;

private:
  const TyaFileTypesInfo &FInfo;
};

class TyaImageFileTypes : public TyaFixedFileTypes {
public:
  TyaImageFileTypes();
};

class TyaAudioFileTypes : public TyaFixedFileTypes {
public:
  TyaAudioFileTypes();
};

class TyaVideoFileTypes : public TyaFixedFileTypes {
public:
  TyaVideoFileTypes();
};

class TyaHTMLFileTypes : public TyaFixedFileTypes {
public:
  TyaHTMLFileTypes();
};

class TyaArchiveFileTypes : public TyaFixedFileTypes {
public:
  TyaArchiveFileTypes();
};

class TyaDocsFileTypes : public TyaFixedFileTypes {
public:
  TyaDocsFileTypes();
};

class TyaExecutablesFileTypes : public TyaFixedFileTypes {
public:
  TyaExecutablesFileTypes();
};

class TyaGraphicFileTypes : public TyaFixedFileTypes {
public:
  TyaGraphicFileTypes();
};

// The pictures of today's web pages (".webp", ".avif", ".gif", ".svg"): a choice of its own beside
// the eight groups, which it leaves unchanged (it is not one of TyaUrlInfo's groups).
class TyaWebImageFileTypes : public TyaFixedFileTypes {
public:
  TyaWebImageFileTypes();
};

class TyaUrlInfo {
public:
  TyaUrlInfo();
  virtual ~TyaUrlInfo();
  TyaUrlInfo(const TyaUrlInfo &) = delete;
  TyaUrlInfo &operator=(const TyaUrlInfo &) = delete;

  // The number of groups (always 8): Image, Audio, Video, HTML, Archive, Docs, Executables, Graphic.
  int Count() const;
  TyaFileTypes *GetFileTypes(int AIndex) const;
  bool CheckIndex(int AIndex) const;
  // The first group whose Name equals AName, ignoring case; nullptr when none does.
  TyaFileTypes *GetFileTypesByName(const QString &AName) const;
  // True when any group knows the extension.
  bool CheckFileExt(const QString &AFileExt) const;
  // The Image group's Text: the default file-type selection.
  QString GetDefaultFileTypes() const;

  // True when the trimmed URL starts with "http", ignoring case (https included).
  bool IsHttpUrl(const QString &AUrl) const;
  // True when nothing after the "://" holds a "/" (a bare scheme-and-host URL).
  bool IsFirstPage(const QString &AUrl) const;
  // True when the URL names a file of a known group that is not a page.
  bool IsFinalPage(const QString &AUrl) const;

  // AHost + "/" + AUrl without its leading "./" and "../" run; AUrl when AHost is empty.
  QString GetComineUrl(const QString &AHost, const QString &AUrl) const;
  // Makes a link found in a page absolute, in place. AHost is the URL of the page that holds the
  // link (relative links then resolve as in a browser), a scheme-and-host text, or empty.
  void CheckUrl(QString &AUrl, const QString &AHost) const;

  // Creates the missing folders of AFileName's folder part (main thread, at a file's save);
  // false when the name has no folder part or the folder does not exist afterwards.
  bool CheckForceFileDir(const QString &AFileName);

private:
  std::vector<std::unique_ptr<TyaFileTypes>> FList;
  std::unique_ptr<TyaStringList> FUrlSchemes;
};

// The process-wide URL information, created on the first call.
TyaUrlInfo *GetUrlInfo();
