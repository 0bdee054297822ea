#pragma once
// Fixture files of the tests: written with their folders, made of known bytes, compared by sha256.

#include <QByteArray>
#include <QString>

// AContent written to AFolder/ARelativePath, creating the folders on the way. The full path, or
// an empty text when not every byte could be written.
QString WriteTestFile(const QString &AFolder, const QString &ARelativePath, const QByteArray &AContent);
// ASize bytes that differ from segment to segment (no two ranges alike), the same for a seed.
QByteArray FixtureBytes(qint64 ASize, quint32 ASeed = 1);
// Hex sha256 of data, and of a file's content (empty when it cannot be read).
QByteArray Sha256(const QByteArray &AData);
QByteArray FileSha256(const QString &AFileName);
