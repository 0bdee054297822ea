#pragma once
// Local save names of downloaded URLs and the tag texts (title chains) that name a URL by the
// pages above it. Stateless: any thread may ask for save names. GetUrlTagText reads the tag
// registry and is for the main thread.
//
// Save names never leave the output folder: "." and ".." segments that come from a URL or a tag
// are neutralised ("." -> "#", ".." -> "##") and a tag's leading "/" is dropped.

#include <QString>

// Save layouts (the task's SaveType); any other value is taken as ystFlat.
enum TyaSaveType : int {
  ystFlat = 0,    // the URL's file name directly in the output folder
  ystUrlPath = 1, // the URL's path below its host, as folders
  ystTag = 2      // the tag as a sub-folder, then the URL's file name (flat when the tag is empty)
};

class TyaUrlHelper {
public:
  TyaUrlHelper() = default;
  virtual ~TyaUrlHelper() = default;

  // AOutputPath + the URL's file name, invalid file-name characters replaced by "#".
  virtual QString GetFlatSaveFileName(const QString &AUrl, const QString &AOutputPath) const;
  // AOutputPath + the URL's path below its host, invalid path characters replaced by "#".
  virtual QString GetUrlPathSaveFileName(const QString &AUrl, const QString &AOutputPath) const;
  // AOutputPath + the tag as folders + the URL's file name.
  virtual QString GetTagSaveFileName(const QString &AUrl, const QString &ATagText, const QString &AOutputPath) const;
  // The save name for ASaveType; "1" when it would be blank.
  virtual QString GetSaveFileName(const QString &AUrl, const QString &ATagText, const QString &AOutputPath,
                                  int ASaveType) const;
  // GetSaveFileName made unique with "(%d)"; empty when no free variant exists.
  QString GetUniqueSaveFileName(const QString &AUrl, const QString &ATagText, const QString &AOutputPath,
                                int ASaveType) const;

  // One step of a title chain: AParentTag + "/" + ATagText, invalid path characters replaced by
  // "#"; AParentTag unchanged when ATagText is blank.
  QString GetTagText(const QString &ATagText, const QString &AParentTag) const;
  // The title of a crawl node: empty for a final file, else the registered tag, else ATagText,
  // else the last part of the URL.
  QString GetUrlTagText(const QString &AUrl, const QString &ATagText) const;
};

// The process-wide save-name helper, created on the first call.
TyaUrlHelper *GetUrlHelper();
