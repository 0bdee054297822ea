#pragma once
// An INI file in the manner of the class library's INI file classes: "[Section]" headers and
// "key=value" lines, sections and keys matched without regard to letter case, integers as decimal
// text, booleans written "1"/"0". The file (UTF-8, a byte-order mark is honoured) is read once at
// creation; writes change the copy in memory, and UpdateFile (or the destructor, for changes not
// yet written) replaces the file atomically, so a crash or a failed write never leaves a
// truncated file. The order of sections and keys, comment lines (";") and lines that are not
// entries are kept. One thread at a time.

#include <QList>
#include <QString>

class TyaStringList;

class TyaIniFile {
public:
  explicit TyaIniFile(const QString &AFileName);
  // Writes changes that UpdateFile has not written; a failure is ignored here (call UpdateFile
  // to learn of it).
  ~TyaIniFile();
  TyaIniFile(const TyaIniFile &) = delete;
  TyaIniFile &operator=(const TyaIniFile &) = delete;

  const QString &FileName() const { return FFileName; }
  // True when there are changes that are not written yet.
  bool Modified() const { return FModified; }

  // The stored value (surrounding blanks dropped, one pair of enclosing double quotes removed),
  // or ADefault when the key is missing. An empty stored value is returned as it is.
  QString ReadString(const QString &ASection, const QString &AIdent, const QString &ADefault) const;
  // Line breaks in AValue become spaces: a value is one line.
  void WriteString(const QString &ASection, const QString &AIdent, const QString &AValue);
  // ADefault when the key is missing or its value is not a decimal integer.
  int ReadInteger(const QString &ASection, const QString &AIdent, int ADefault) const;
  void WriteInteger(const QString &ASection, const QString &AIdent, int AValue);
  // True for any non-zero integer; ADefault when the key is missing or not a number.
  bool ReadBool(const QString &ASection, const QString &AIdent, bool ADefault) const;
  void WriteBool(const QString &ASection, const QString &AIdent, bool AValue);

  // Clears AList and fills it with the keys of ASection, in file order.
  void ReadSection(const QString &ASection, TyaStringList &AList) const;
  // Clears AList and fills it with the section names, in file order.
  void ReadSections(TyaStringList &AList) const;
  // Clears AList and fills it with "key=value" for every key of ASection.
  void ReadSectionValues(const QString &ASection, TyaStringList &AList) const;
  bool SectionExists(const QString &ASection) const;
  bool ValueExists(const QString &ASection, const QString &AIdent) const;
  void EraseSection(const QString &ASection);
  void DeleteKey(const QString &ASection, const QString &AIdent);

  // Writes the whole content to the file through a temporary file and a rename (yAtomicFile).
  // False when that failed, with the reason in AReason when given; the previous file is then
  // unchanged and the changes stay pending.
  bool UpdateFile(QString *AReason = nullptr);

private:
  struct TyaIniLine {
    QString FKey;   // empty for a line that is not an entry
    QString FValue; // the value, or the whole line when it is not an entry
  };
  struct TyaIniSection {
    QString FName;
    QList<TyaIniLine> FLines;
  };

  void Load();
  QString ToText() const;
  int IndexOfSection(const QString &AName) const;
  // Clears AList and adds the keys of ASection, or "key=value" lines.
  void ListEntries(const QString &ASection, TyaStringList &AList, bool AWithValues) const;
  static int IndexOfKey(const TyaIniSection &ASection, const QString &AIdent);

  QString FFileName;
  QList<QString> FPreamble; // lines before the first section header
  QList<TyaIniSection> FSections;
  bool FModified = false;
};
