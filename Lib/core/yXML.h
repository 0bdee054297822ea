#pragma once
// A small tree store for our own XML dialect (App.xml): element names, one attribute text per
// element, an optional text value, child elements; comments are skipped. Not a general XML
// parser. Used from the main thread of either program; nothing here is shared between threads.

#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

// Malformed input: no header, "<" inside a tag, data ending inside a tag, a wrong end tag.
class TyaInvalidXMLException : public std::runtime_error {
public:
  TyaInvalidXMLException();
};

// A file that cannot be opened, locked, written or replaced. The text names the file.
class TyaXMLFileException : public std::runtime_error {
public:
  explicit TyaXMLFileException(const QString &AMessage);
};

// Attribute escaping: CR, LF, '"', '&', '<', '>' become "&#<code>;"; an existing "&quot;" is
// taken for an escaped quote and becomes "&#34;" as a whole.
QString EncodeXMLText(const QString &AText);
// Reverses EncodeXMLText and also knows &quot; &amp; &lt; &gt; and hexadecimal references
// ("&#x41;", "&#$41;"). A reference that is not a number throws std::invalid_argument; "&#"
// without a closing ";" stays as it is.
QString DecodeXMLText(const QString &AText);

// One element. The parent owns its children; freeing an element frees its subtree and takes
// it out of its parent's list.
class TyaXMLItem {
public:
  TyaXMLItem();
  virtual ~TyaXMLItem();
  TyaXMLItem(const TyaXMLItem &) = delete;
  TyaXMLItem &operator=(const TyaXMLItem &) = delete;

  // Frees every child; an unloadable item then counts as not loaded.
  void Clear();
  int Count() const { return FItems.size(); }
  TyaXMLItem *Items(int AIndex) const { return FItems.at(AIndex); }
  TyaXMLItem *Add();
  // Takes AItem over as the last child, taking it from its former parent first.
  void AddItem(TyaXMLItem *AItem);
  void InsertItem(int AIndex, TyaXMLItem *AItem);
  // Children's names compare without regard to case.
  int Find(const QString &AName) const;
  // The first child named AName; a new child of that name when there is none.
  TyaXMLItem *FindItem(const QString &AName);
  int IndexOf(const TyaXMLItem *AItem) const;
  TyaXMLItem *Root();

  // Attributes live in Text() as name="escaped value" pairs separated by one space; names
  // compare without regard to case and never match the tail of a longer name.
  QString GetProp(const QString &AName) const;
  void SetProp(const QString &AName, const QString &AValue);
  bool PropExists(const QString &AIndex) const;
  void DeleteProp(const QString &AIndex);

  void *Data() const { return FData; }
  void SetData(void *AValue) { FData = AValue; }
  bool Loaded() const { return FLoaded; }
  bool Modified() const { return FModified; }
  void SetModified(bool AValue) { FModified = AValue; }
  QString Name() const { return FName; }
  void SetName(const QString &AValue) { FName = AValue; }
  // Position in the document's backing stream; 40 bits are kept.
  qint64 Offset() const;
  void SetOffset(qint64 AValue);
  TyaXMLItem *Parent() const { return FParent; }
  QString Text() const { return FText; }
  void SetText(const QString &AValue) { FText = AValue; }
  bool Unloadable() const { return FUnloadable; }
  void SetUnloadable(bool AValue) { FUnloadable = AValue; }
  QString Value() const { return FValue; }
  void SetValue(const QString &AValue) { FValue = AValue; }

private:
  friend class TyaXMLReader;
  friend class TyaXMLDocument;

  // Position of AName's pair in FText, -1 when absent.
  int FindProp(const QString &AName) const;

  void *FData = nullptr;
  quint8 FHiOffset = 0;
  QList<TyaXMLItem *> FItems;
  bool FLoaded = true;
  quint32 FLoOffset = 0;
  bool FModified = false;
  QString FName;
  TyaXMLItem *FParent = nullptr;
  QString FText;
  bool FUnloadable = false;
  QString FValue;
};

// Reads the dialect from a stream (not owned) through its own buffer. Position() is the stream
// position of the next unread byte; the stream is left there when the reader is freed.
class TyaXMLReader {
public:
  explicit TyaXMLReader(QIODevice *AStream);
  ~TyaXMLReader();
  TyaXMLReader(const TyaXMLReader &) = delete;
  TyaXMLReader &operator=(const TyaXMLReader &) = delete;

  // The "<?xml ...?>" line; a version 1.0 header without "standalone=" means the old format,
  // whose attribute texts and values are in the locale's code page.
  void ReadHeader();
  // Reads the element at the current position, with its children, into AItem. Descendants
  // marked ld="0" stay unloaded (only their position is kept) unless AReadChildren is set.
  void ReadRootItem(TyaXMLItem *AItem, bool AReadChildren);
  [[noreturn]] void RaiseException();

  qint64 Position() const { return FPosition; }
  void SetPosition(qint64 AOffset);
  qint64 Size() const { return FSize; }
  bool OldFormat() const { return FOldFormat; }

private:
  struct TTag {
    QString Name, Text, Value;
  };
  bool NextByte(char &AByte);
  // Makes at least one more unread byte available; false at the end of the stream.
  bool FillBuffer();
  TTag ReadTag();
  QString PeekValue();
  QString DecodeText(const QByteArray &ABytes) const;
  bool ReadItem(TyaXMLItem *AItem, int ADepth);

  QByteArray FBuffer; // unread bytes are FBuffer[FBufPos..]
  int FBufPos = 0;
  qint64 FPosition = 0;
  qint64 FSize = 0;
  QIODevice *FStream;
  bool FOldFormat = false;
  bool FReadChildren = true;
  QString FLastName;
};

// Writes the dialect into a stream (not owned). Unloaded items are read back from TempStream
// for the time of writing.
class TyaXMLWriter {
public:
  explicit TyaXMLWriter(QIODevice *AStream);
  TyaXMLWriter(const TyaXMLWriter &) = delete;
  TyaXMLWriter &operator=(const TyaXMLWriter &) = delete;

  void WriteHeader();
  void WriteRootItem(TyaXMLItem *ARootItem);

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool AValue) { FAutoIndent = AValue; }
  QIODevice *TempStream() const { return FTempStream; }
  void SetTempStream(QIODevice *AValue) { FTempStream = AValue; }

private:
  void WriteItem(TyaXMLItem *AItem, int AIndent);
  void WriteItemTag(TyaXMLItem *AItem, int AIndent);
  void WriteLine(const QByteArray &AText);
  void Flush();

  bool FAutoIndent = false;
  QByteArray FBuffer;
  QIODevice *FStream;
  QIODevice *FTempStream = nullptr;
};

// A document: the root element and the backing stream that unloaded elements are read back
// from. LoadFromFile keeps the file open under a shared lock, so that neither program
// replaces it meanwhile, until the document is cleared, destroyed, loaded again or saved.
//
// One backing stream at a time: the first UnloadItem brings back every element that is
// still unloaded from the loaded file, lets that file go and moves to a temporary file.
class TyaXMLDocument {
public:
  TyaXMLDocument();
  ~TyaXMLDocument();
  TyaXMLDocument(const TyaXMLDocument &) = delete;
  TyaXMLDocument &operator=(const TyaXMLDocument &) = delete;

  void Clear();
  // With AAllowPartialLoading the document takes AStream over (also when loading fails) and
  // keeps it as backing stream; otherwise the caller keeps it.
  void LoadFromStream(QIODevice *AStream, bool AAllowPartialLoading);
  void LoadFromFile(const QString &AFileName);
  void SaveToStream(QIODevice *AStream);
  // Replaces AFileName atomically (yAtomicFile) under the exclusive lock, then loads the file
  // again. On any failure the old file stays as it was and TyaXMLFileException names the file
  // and the reason.
  void SaveToFile(const QString &AFileName);
  void LoadItem(TyaXMLItem *AItem);
  void UnloadItem(TyaXMLItem *AItem);

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool AValue) { FAutoIndent = AValue; }
  TyaXMLItem *Root() const { return FRoot.get(); }
  QString TempDir() const { return FTempDir; }
  void SetTempDir(const QString &AValue) { FTempDir = AValue; }
  bool OldVersion() const { return FOldVersion; }

private:
  void CreateTempFile();
  void FreeTempFile();
  void LoadAllItems(TyaXMLItem *AItem);

  bool FAutoIndent = false;
  std::unique_ptr<TyaXMLItem> FRoot;
  QString FTempDir;
  QString FTempFile;
  std::unique_ptr<QIODevice> FTempStream;
  bool FTempFileCreated = false;
  bool FOldVersion = false;
};
