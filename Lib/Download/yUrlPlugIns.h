#pragma once
// Parse plug-ins: libraries of the folder "Plugins" that extract the links of particular sites'
// pages in place of the built-in link extractor. Each names the hosts it handles ("http://" +
// host lines), whether its links carry titles (link + character 16 + title), and a Windows code
// page for decoding its pages. Exports, all C functions, texts zero-terminated in the locale's
// narrow encoding:
//   const char *HandleUrls();                      called once after loading
//   unsigned char UrlIncludeTitle();                called once, after HandleUrls
//   int32_t GetCodePage();                          called once, after UrlIncludeTitle
//   const char *Parse(const char *AUrl, const char *AHtmlText);
// Parse runs in parse threads, several at once, without a lock; its text is copied right after
// the call. A missing export behaves as if it answered empty, false or 0.
// Threads: the manager is made, loaded and asked in the main thread; Parse of an item may be
// called from any thread.

#include "Lib/Download/yPlugIns.h"
#include "Lib/platform/yStringList.h"
#include "Lib/platform/yTextEncoding.h"

#include <QByteArray>
#include <optional>

class TyaParsePlugInItem : public TyaPlugInItem {
public:
  explicit TyaParsePlugInItem(TyaPlugIns *ACollection);

  // Sends both texts in the narrow encoding and returns the plug-in's answer as it came; empty
  // when not loaded or Parse is missing.
  QByteArray Parse(const QString &AUrl, const QString &AHtmlText) const;

  // The host lines the plug-in handles; sorted, looked up ignoring case.
  const TyaStringList &UrlList() const { return FUrlList; }
  bool UrlIncludeTitle() const { return FUrlIncludeTitle; }
  int CodePage() const { return FCodePage; }
  // The encoding of the code page; none when the code page is 0 or less.
  std::optional<TyaTextEncoding> Encoding() const;

protected:
  void AfterLoad() override;

private:
  TyaStringList FUrlList;
  bool FUrlIncludeTitle = false;
  int FCodePage = 0;
};

class TyaParsePlugInController : public TyaPlugInController {
public:
  TyaParsePlugInController();
  // The first enabled item, in load order, whose host list holds "http://" + the host of AUrl
  // (port kept, whatever the URL's scheme), with or without a trailing "/"; null when none.
  virtual TyaParsePlugInItem *GetParseItemByUrl(const QString &AUrl) const;

protected:
  static std::unique_ptr<TyaPlugInItem> NewParsePlugInItem(TyaPlugIns *ACollection);
};

// The process-wide manager; the first call creates it and loads the libraries.
TyaParsePlugInController *GetParsePlugInController();
// Unloads the libraries and frees the manager (at shutdown); the next GetParsePlugInController
// loads them again.
void FreeParsePlugInController();
