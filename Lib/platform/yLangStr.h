#pragma once
// Every text shown to the user is fetched by its key ("rs...") and its built-in English text.
// The process-wide translation table is filled by the language loader; while it is empty,
// every text is the built-in one. Keys are compared without regard to case.

#include <QHash>
#include <QString>
#include <QStringList>

QString GetLangStr(const QString &AKey, const QString &ADefault);

// Fills the "%s" places of a looked-up text with AArgs in order; places without an argument stay.
QString FormatLangStr(QString AText, const QStringList &AArgs);

// Replaces the whole translation table (keys in any case). Called from the main thread only.
void SetLangTable(const QHash<QString, QString> &ATable);
void ClearLangTable();
