#pragma once
// A list of strings in the manner of the class library's string list: unsorted or kept sorted
// (Find by halving), comparisons with or without regard to letter case (locale-aware), a rule for
// duplicates, name/value entries around a separator character, Text as lines, load and save as
// text. Each entry may carry an object pointer that the list never frees: its owner does.
// A value type without locking; one thread at a time.

#include <QChar>
#include <QList>
#include <QString>
#include <cstdint>
#include <stdexcept>

// What Add does, in a sorted list, with a string equal to one already present. An unsorted list
// accepts every string.
enum TyaDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };

// Misuse of a list: an index out of range, a duplicate under dupError, a positional change of a
// sorted list.
class EStringListError : public std::runtime_error {
public:
  explicit EStringListError(const QString &AMessage);
};

class TyaStringList {
public:
  TyaStringList() = default;

  int Count() const { return FItems.size(); }
  bool IsEmpty() const { return FItems.isEmpty(); }
  const QString &Strings(int AIndex) const;
  // Not allowed on a sorted list.
  void SetStrings(int AIndex, const QString &AValue);
  void *Objects(int AIndex) const;
  void SetObjects(int AIndex, void *AObject);

  // Appends (unsorted) or inserts at the sorted place; returns the entry's position. In a sorted
  // list an equal string is ignored (dupIgnore, returning the present entry's position), added
  // (dupAccept) or refused with EStringListError (dupError).
  int Add(const QString &AValue);
  int AddObject(const QString &AValue, void *AObject);
  // Not allowed on a sorted list.
  void Insert(int AIndex, const QString &AValue);
  void InsertObject(int AIndex, const QString &AValue, void *AObject);
  void Delete(int AIndex);
  void Clear();

  // Position of the first entry equal to AValue under the list's comparison, or -1.
  int IndexOf(const QString &AValue) const;
  // Sorted lists only: true when an equal entry exists; AIndex is then the first such entry's
  // position, otherwise the position where AValue would be inserted.
  bool Find(const QString &AValue, int &AIndex) const;
  // The list's comparison: <0, 0 or >0.
  int CompareStrings(const QString &A, const QString &B) const;
  void Sort();

  bool Sorted() const { return FSorted; }
  // Turning it on sorts the list.
  void SetSorted(bool AValue);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool AValue);
  // Ordinal lists compare character codes (after case folding when not case-sensitive), so
  // their order is the same under every locale; otherwise the locale's collation decides.
  bool Ordinal() const { return FOrdinal; }
  void SetOrdinal(bool AValue);
  TyaDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TyaDuplicates AValue) { FDuplicates = AValue; }

  // Name/value entries: "name" + separator + "value"; the first separator splits.
  QChar NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(QChar AValue) { FNameValueSeparator = AValue; }
  // The part before the separator; empty when the entry has none.
  QString Names(int AIndex) const;
  // The part after the separator; empty when the entry has none.
  QString ValueFromIndex(int AIndex) const;
  // Position of the first entry whose name equals AName under the list's comparison, or -1.
  int IndexOfName(const QString &AName) const;
  QString Values(const QString &AName) const;
  // Replaces the value of AName, adds the entry when missing; an empty AValue deletes it.
  void SetValues(const QString &AName, const QString &AValue);

  // Every entry followed by LineBreak ("\n" unless set); empty for an empty list.
  QString Text() const;
  // Clears the list and adds every line (split at CR LF, LF or CR); a last line without line
  // break counts, a trailing line break adds no empty entry. Sorting and duplicates apply.
  void SetText(const QString &AValue);
  const QString &LineBreak() const { return FLineBreak; }
  void SetLineBreak(const QString &AValue) { FLineBreak = AValue; }

  // Sets Text from the file (UTF-8, or as its byte-order mark says). False when the file cannot
  // be read; the list is then unchanged.
  bool LoadFromFile(const QString &AFileName);
  // Writes Text as UTF-8, atomically. False when the file could not be written, with the reason
  // in AReason when given; the previous file is then kept.
  bool SaveToFile(const QString &AFileName, QString *AReason = nullptr) const;

private:
  struct TyaStringItem {
    QString FString;
    void *FObject = nullptr;
  };

  void CheckIndex(int AIndex, int ALimit) const;
  void CheckNotSorted() const;

  QList<TyaStringItem> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOrdinal = false;
  TyaDuplicates FDuplicates = dupIgnore;
  QChar FNameValueSeparator = QLatin1Char('=');
  QString FLineBreak = QStringLiteral("\n");
};
