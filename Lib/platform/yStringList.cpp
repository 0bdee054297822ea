/*
 * Keeps strings, each with an attached pointer, either in the order given or, while FSorted is
 * set, in the order of CompareStrings. Add and IndexOf then rely on the binary search in Find, so
 * a setter that changes the comparison sorts again, and calls that would put a text at a chosen
 * place throw. Name and value access scans the entries one by one, and loading and saving go
 * through SetText and Text.
 */
#include "Lib/platform/yStringList.h"

#include "Lib/platform/yFileUtils.h"

#include <algorithm>

EStringListError::EStringListError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}

// The reference points into the list, so it must not be kept across a change of the list.
const QString &TyaStringList::Strings(int AIndex) const {
  CheckIndex(AIndex, Count());
  return FItems[AIndex].FString;
}

void TyaStringList::SetStrings(int AIndex, const QString &AValue) {
  CheckNotSorted();
  CheckIndex(AIndex, Count());
  FItems[AIndex].FString = AValue;
}

void *TyaStringList::Objects(int AIndex) const {
  CheckIndex(AIndex, Count());
  return FItems[AIndex].FObject;
}

// Allowed on a sorted list, since the pointer plays no part in the order.
void TyaStringList::SetObjects(int AIndex, void *AObject) {
  CheckIndex(AIndex, Count());
  FItems[AIndex].FObject = AObject;
}

int TyaStringList::Add(const QString &AValue) { return AddObject(AValue, nullptr); }

int TyaStringList::AddObject(const QString &AValue, void *AObject) {
  int index = Count();
  // Find sets index even when it returns false: adding "b" to a sorted "a", "c" gives 1, the place
  // to insert. An unsorted list appends and ignores FDuplicates.
  if (FSorted && Find(AValue, index)) {
    // The existing entry keeps its own object; AObject is not stored.
    if (FDuplicates == dupIgnore)
      return index;
    if (FDuplicates == dupError)
      throw EStringListError(QStringLiteral("String list does not allow duplicates"));
  }
  FItems.insert(index, TyaStringItem{AValue, AObject});
  return index;
}

void TyaStringList::Insert(int AIndex, const QString &AValue) { InsertObject(AIndex, AValue, nullptr); }

void TyaStringList::InsertObject(int AIndex, const QString &AValue, void *AObject) {
  CheckNotSorted();
  // The limit is one higher than elsewhere, so that an index equal to Count() appends.
  CheckIndex(AIndex, Count() + 1);
  FItems.insert(AIndex, TyaStringItem{AValue, AObject});
}

void TyaStringList::Delete(int AIndex) {
  CheckIndex(AIndex, Count());
  FItems.removeAt(AIndex);
}

void TyaStringList::Clear() { FItems.clear(); }

int TyaStringList::IndexOf(const QString &AValue) const {
  if (FSorted) {
    // For a missing text Find leaves the insertion place here, which must not reach the caller as
    // a hit.
    int index = -1;
    return Find(AValue, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[i].FString, AValue) == 0)
      return i;
  return -1;
}

// Needs a list sorted by the current comparison. Searching "b" in "a", "b", "b", "c" hits index 1,
// goes on to the left, passes "a" and ends with AIndex 1. An empty list gives 0 and false.
bool TyaStringList::Find(const QString &AValue, int &AIndex) const {
  // Lower bound, so that among equal entries (dupAccept) the first one is found.
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int comparison = CompareStrings(FItems[middle].FString, AValue);
    if (comparison < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      found = found || comparison == 0;
    }
  }
  AIndex = low;
  return found;
}

int TyaStringList::CompareStrings(const QString &A, const QString &B) const {
  // Folding character by character, without the two copies: the same order, several times faster.
  if (FOrdinal)
    return A.compare(B, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  const QString a = FCaseSensitive ? A : A.toCaseFolded();
  const QString b = FCaseSensitive ? B : B.toCaseFolded();
  const int byLocale = QString::localeAwareCompare(a, b);
  // A collation may ignore some characters (control characters such as the link lists'
  // separator): texts that differ must never count as equal, or a sorted list drops one.
  return byLocale != 0 ? byLocale : a.compare(b);
}

void TyaStringList::Sort() {
  // Entries that compare equal keep their relative order, and objects move along with their
  // strings.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TyaStringItem &A, const TyaStringItem &B) {
    return CompareStrings(A.FString, B.FString) < 0;
  });
}

void TyaStringList::SetOrdinal(bool AValue) {
  FOrdinal = AValue;
  // Entries left in the old order would make the binary search miss texts that are present.
  if (FSorted)
    Sort();
}

void TyaStringList::SetSorted(bool AValue) {
  // Sorting does not apply FDuplicates: equal entries already present stay. Switching off leaves
  // the current order.
  if (AValue && !FSorted)
    Sort();
  FSorted = AValue;
}

void TyaStringList::SetCaseSensitive(bool AValue) {
  if (AValue == FCaseSensitive)
    return;
  FCaseSensitive = AValue;
  if (FSorted)
    Sort();
}

QString TyaStringList::Names(int AIndex) const {
  const QString &entry = Strings(AIndex);
  const int separator = entry.indexOf(FNameValueSeparator);
  return separator < 0 ? QString() : entry.left(separator);
}

QString TyaStringList::ValueFromIndex(int AIndex) const {
  const QString &entry = Strings(AIndex);
  const int separator = entry.indexOf(FNameValueSeparator);
  // Only the first separator splits: with "=" as separator, "a=b=c" has the value "b=c".
  return separator < 0 ? QString() : entry.mid(separator + 1);
}

// Scans even a sorted list, because that is ordered by whole entries, not names. An entry without
// separator has no name and is skipped.
int TyaStringList::IndexOfName(const QString &AName) const {
  for (int i = 0; i < Count(); ++i) {
    const QString &entry = FItems[i].FString;
    const int separator = entry.indexOf(FNameValueSeparator);
    if (separator >= 0 && CompareStrings(entry.left(separator), AName) == 0)
      return i;
  }
  return -1;
}

// An empty result means either no such name or an empty value.
QString TyaStringList::Values(const QString &AName) const {
  const int index = IndexOfName(AName);
  return index < 0 ? QString() : ValueFromIndex(index);
}

void TyaStringList::SetValues(const QString &AName, const QString &AValue) {
  int index = IndexOfName(AName);
  // Setting an empty value removes the first entry of that name, or does nothing when there is
  // none.
  if (AValue.isEmpty()) {
    if (index >= 0)
      Delete(index);
    return;
  }
  const QString entry = AName + FNameValueSeparator + AValue;
  if (index >= 0 && !FSorted) {
    FItems[index].FString = entry;
    return;
  }
  // A sorted list keeps its order by taking the entry out and adding it again.
  void *object = nullptr;
  if (index >= 0) {
    // Saved before Delete, so that the object stays attached to the new entry.
    object = FItems[index].FObject;
    Delete(index);
  }
  AddObject(entry, object);
}

QString TyaStringList::Text() const {
  QString result;
  for (const TyaStringItem &item : FItems)
    result += item.FString + FLineBreak;
  return result;
}

// CR, LF and CR LF each end one line, and a final line end adds no empty entry: "a", CR LF, CR LF,
// "b", LF gives "a", "", "b". Lines pass through Add, so a sorted list orders them and applies
// FDuplicates.
void TyaStringList::SetText(const QString &AValue) {
  Clear();
  const int length = AValue.size();
  int position = 0;
  while (position < length) {
    const int start = position;
    while (position < length && AValue[position] != QLatin1Char('\n') && AValue[position] != QLatin1Char('\r'))
      ++position;
    Add(AValue.mid(start, position - start));
    if (position < length && AValue[position] == QLatin1Char('\r'))
      ++position;
    if (position < length && AValue[position] == QLatin1Char('\n'))
      ++position;
  }
}

bool TyaStringList::LoadFromFile(const QString &AFileName) {
  QString text;
  // A failed read leaves the present entries untouched.
  if (!ReadTextFile(AFileName, text))
    return false;
  SetText(text);
  return true;
}

bool TyaStringList::SaveToFile(const QString &AFileName, QString *AReason) const {
  return WriteTextFileAtomic(AFileName, Text(), AReason);
}

void TyaStringList::CheckIndex(int AIndex, int ALimit) const {
  if (AIndex < 0 || AIndex >= ALimit)
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}

void TyaStringList::CheckNotSorted() const {
  if (FSorted)
    throw EStringListError(QStringLiteral("Operation not allowed on sorted list"));
}
