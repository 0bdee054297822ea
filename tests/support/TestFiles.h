#pragma once
// Writes a fixture file for a test server: AContent into AFolder/ARelativePath, creating the
// folders on the way. True when every byte was written.

#include <QByteArray>
#include <QString>

bool WriteTestFile(const QString &AFolder, const QString &ARelativePath, const QByteArray &AContent);
