#pragma once
// File extensions and content types, both ways. Three tables: the built-in full table, a short
// table of common types, and a custom table that the analysis fills with the full table's rows for
// the extensions a run wants. One process-wide controller owns them (GetHttpInfoController).
// Main thread only: the tables are made on first use without locking.

#include "Lib/platform/yStringList.h"

#include <QString>
#include <memory>

// One table: lines "extension=content type" (".gif=image/gif"), the extension with its dot, kept
// sorted by the whole line ignoring case; a line equal to one present (ignoring case) is dropped.
// Look-ups walk the rows in sorted order.
class TyaCustomHttpFileInfo {
public:
  TyaCustomHttpFileInfo();
  virtual ~TyaCustomHttpFileInfo() = default;

  void Clear() { FList.Clear(); }
  void AddItem(const QString &AText) { FList.Add(AText); }
  int Count() const { return FList.Count(); }
  // Position of the first row whose extension equals AFileExt ignoring case (".jpg", not "jpg"),
  // or -1.
  int IndexOfFileExt(const QString &AFileExt) const;
  // The content type of that row, or empty.
  QString GetContentTypeByFileExt(const QString &AFileExt) const;
  // The extension of the first row whose content type equals AContentType ignoring case, or
  // empty. A content type with parameters ("text/html; charset=...") matches no row.
  QString GetFileExtByContentType(const QString &AContentType) const;

  QString FileExts(int AIndex) const { return FList.Names(AIndex); }
  QString ContentTypes(int AIndex) const { return FList.ValueFromIndex(AIndex); }
  const QString &Items(int AIndex) const { return FList.Strings(AIndex); }

protected:
  // Fills the table with its built-in rows; nothing in the base. Each subclass's constructor
  // calls its own, since a base constructor cannot reach the override.
  virtual void LoadItems() {}

private:
  TyaStringList FList;
};

// The 25 common rows.
class TyaCommonHttpFileInfo : public TyaCustomHttpFileInfo {
public:
  TyaCommonHttpFileInfo() { LoadItems(); }

protected:
  void LoadItems() override;
};

// The full table of 337 rows; 14 extensions have two rows, and ".*=application/octet-stream"
// answers for arbitrary binary data.
class TyaHttpFileInfo : public TyaCustomHttpFileInfo {
public:
  TyaHttpFileInfo() { LoadItems(); }

protected:
  void LoadItems() override;
};

// The full table's catch-all extension ".*": it names no real extension, so a file must never be
// saved with it.
bool IsAnyFileExt(const QString &AFileExt);

class TyaHttpInfoController {
public:
  TyaHttpInfoController() = default;
  virtual ~TyaHttpInfoController() = default;

  // Each table is made on its first use.
  TyaCustomHttpFileInfo *HttpFileInfo();
  TyaCustomHttpFileInfo *CommonHttpFileInfo();
  TyaCustomHttpFileInfo *CustomHttpFileInfo();

  // The custom table, then the common table, then the full table: the first non-empty answer.
  QString GetContentTypeByFileExt(const QString &AFileExt);
  // The common table, then the custom table, then the full table: the first non-empty answer
  // (".*" for "application/octet-stream" unless a smaller table knows it).
  QString GetFileExtByContentType(const QString &AContentType);
  // Copies every full-table row of AFileExt into the custom table, unless it has one already.
  void AddCustomFileExt(const QString &AFileExt);

private:
  std::unique_ptr<TyaCustomHttpFileInfo> FHttpFileInfo;
  std::unique_ptr<TyaCustomHttpFileInfo> FCommonHttpFileInfo;
  std::unique_ptr<TyaCustomHttpFileInfo> FCustomHttpFileInfo;
};

// The process-wide controller, made on first use and freed when the process ends.
TyaHttpInfoController *GetHttpInfoController();
