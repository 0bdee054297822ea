#include "Lib/platform/yIniFile.h"

#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yStringList.h"

#include <QFileInfo>

namespace {
bool SameName(const QString &A, const QString &B) { return QString::compare(A, B, Qt::CaseInsensitive) == 0; }

bool IsQuoted(const QString &AValue) {
  return AValue.size() >= 2 && AValue.startsWith(QLatin1Char('"')) && AValue.endsWith(QLatin1Char('"'));
}

// Reading drops surrounding blanks and one pair of enclosing quotes; quoting on writing lets such
// values come back unchanged.
QString EncodeValue(const QString &AValue) {
  if (IsQuoted(AValue) || AValue != AValue.trimmed())
    return QLatin1Char('"') + AValue + QLatin1Char('"');
  return AValue;
}

QString DecodeValue(const QString &AText) {
  const QString value = AText.trimmed();
  return IsQuoted(value) ? value.mid(1, value.size() - 2) : value;
}

QString SingleLine(QString AValue) {
  AValue.replace(QLatin1String("\r\n"), QLatin1String(" "));
  AValue.replace(QLatin1Char('\r'), QLatin1Char(' '));
  AValue.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return AValue;
}
} // namespace

TyaIniFile::TyaIniFile(const QString &AFileName) : FFileName(AFileName) { Load(); }

TyaIniFile::~TyaIniFile() {
  if (FModified)
    UpdateFile();
}

void TyaIniFile::Load() {
  QString text;
  if (!QFileInfo::exists(FFileName) || !ReadTextFile(FFileName, text))
    return;
  TyaStringList lines;
  lines.SetText(text);
  TyaIniSection *section = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    const QString line = lines.Strings(i).trimmed();
    if (line.isEmpty())
      continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      // A section that appears twice is one section.
      const int index = IndexOfSection(name);
      if (index >= 0) {
        section = &FSections[index];
      } else {
        FSections.append(TyaIniSection{name, {}});
        section = &FSections.last();
      }
      continue;
    }
    const int separator = line.indexOf(QLatin1Char('='));
    const bool isEntry = separator > 0 && !line.startsWith(QLatin1Char(';'));
    if (!section) {
      FPreamble.append(line);
    } else if (isEntry) {
      const QString key = line.left(separator).trimmed();
      section->FLines.append(TyaIniLine{key, DecodeValue(line.mid(separator + 1))});
    } else {
      section->FLines.append(TyaIniLine{QString(), line});
    }
  }
}

QString TyaIniFile::ToText() const {
  QString text;
  for (const QString &line : FPreamble)
    text += line + QLatin1Char('\n');
  for (const TyaIniSection &section : FSections) {
    if (!text.isEmpty())
      text += QLatin1Char('\n');
    text += QLatin1Char('[') + section.FName + QLatin1String("]\n");
    for (const TyaIniLine &line : section.FLines) {
      if (line.FKey.isEmpty())
        text += line.FValue + QLatin1Char('\n');
      else
        text += line.FKey + QLatin1Char('=') + EncodeValue(line.FValue) + QLatin1Char('\n');
    }
  }
  return text;
}

int TyaIniFile::IndexOfSection(const QString &AName) const {
  for (int i = 0; i < FSections.size(); ++i)
    if (SameName(FSections[i].FName, AName))
      return i;
  return -1;
}

int TyaIniFile::IndexOfKey(const TyaIniSection &ASection, const QString &AIdent) {
  for (int i = 0; i < ASection.FLines.size(); ++i)
    if (!ASection.FLines[i].FKey.isEmpty() && SameName(ASection.FLines[i].FKey, AIdent))
      return i;
  return -1;
}

QString TyaIniFile::ReadString(const QString &ASection, const QString &AIdent, const QString &ADefault) const {
  const int section = IndexOfSection(ASection);
  if (section < 0)
    return ADefault;
  const int key = IndexOfKey(FSections[section], AIdent);
  return key < 0 ? ADefault : FSections[section].FLines[key].FValue;
}

void TyaIniFile::WriteString(const QString &ASection, const QString &AIdent, const QString &AValue) {
  int section = IndexOfSection(ASection);
  if (section < 0) {
    FSections.append(TyaIniSection{ASection, {}});
    section = FSections.size() - 1;
  }
  QList<TyaIniLine> &lines = FSections[section].FLines;
  const int key = IndexOfKey(FSections[section], AIdent);
  if (key < 0)
    lines.append(TyaIniLine{AIdent, SingleLine(AValue)});
  else
    lines[key].FValue = SingleLine(AValue);
  FModified = true;
}

int TyaIniFile::ReadInteger(const QString &ASection, const QString &AIdent, int ADefault) const {
  bool ok = false;
  const int value = ReadString(ASection, AIdent, QString()).toInt(&ok, 10);
  return ok ? value : ADefault;
}

void TyaIniFile::WriteInteger(const QString &ASection, const QString &AIdent, int AValue) {
  WriteString(ASection, AIdent, QString::number(AValue));
}

bool TyaIniFile::ReadBool(const QString &ASection, const QString &AIdent, bool ADefault) const {
  return ReadInteger(ASection, AIdent, ADefault ? 1 : 0) != 0;
}

void TyaIniFile::WriteBool(const QString &ASection, const QString &AIdent, bool AValue) {
  WriteString(ASection, AIdent, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TyaIniFile::ListEntries(const QString &ASection, TyaStringList &AList, bool AWithValues) const {
  AList.Clear();
  const int section = IndexOfSection(ASection);
  if (section < 0)
    return;
  for (const TyaIniLine &line : FSections[section].FLines)
    if (!line.FKey.isEmpty())
      AList.Add(AWithValues ? line.FKey + QLatin1Char('=') + line.FValue : line.FKey);
}

void TyaIniFile::ReadSection(const QString &ASection, TyaStringList &AList) const {
  ListEntries(ASection, AList, false);
}

void TyaIniFile::ReadSections(TyaStringList &AList) const {
  AList.Clear();
  for (const TyaIniSection &section : FSections)
    AList.Add(section.FName);
}

void TyaIniFile::ReadSectionValues(const QString &ASection, TyaStringList &AList) const {
  ListEntries(ASection, AList, true);
}

bool TyaIniFile::SectionExists(const QString &ASection) const { return IndexOfSection(ASection) >= 0; }

bool TyaIniFile::ValueExists(const QString &ASection, const QString &AIdent) const {
  const int section = IndexOfSection(ASection);
  return section >= 0 && IndexOfKey(FSections[section], AIdent) >= 0;
}

void TyaIniFile::EraseSection(const QString &ASection) {
  const int section = IndexOfSection(ASection);
  if (section < 0)
    return;
  FSections.removeAt(section);
  FModified = true;
}

void TyaIniFile::DeleteKey(const QString &ASection, const QString &AIdent) {
  const int section = IndexOfSection(ASection);
  if (section < 0)
    return;
  const int key = IndexOfKey(FSections[section], AIdent);
  if (key < 0)
    return;
  FSections[section].FLines.removeAt(key);
  FModified = true;
}

bool TyaIniFile::UpdateFile(QString *AReason) {
  if (!WriteTextFileAtomic(FFileName, ToText(), AReason))
    return false;
  FModified = false;
  return true;
}
