#pragma once
// File helpers of the task and settings tests.

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// The whole file, empty when it cannot be read.
inline QByteArray ReadBytes(const QString &AFileName) {
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of an INI file cut at their first "=": section headers and keys in file order.
inline QStringList IniLineKeys(const QString &AFileName) {
  QStringList keys;
  const QString text = QString::fromUtf8(ReadBytes(AFileName));
  for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
    keys << line.section(QLatin1Char('='), 0, 0);
  return keys;
}
