/*
 * Loads parse plug-ins and finds the one that handles a page's host. The controller makes a
 * TyaParsePlugInItem for each library through NewParsePlugInItem; AfterLoad then asks the library
 * once for its hosts, title flag and code page and keeps the answers. GetParseItemByUrl compares a
 * URL with those host lists, and Parse calls the library anew for each page.
 */
#include "Lib/Download/yUrlPlugIns.h"

#include "Lib/Download/yUrlUtils.h"

#include <cstdint>

namespace {

using TyaTextProc = const char *(*)();
using TyaBoolProc = unsigned char (*)();
using TyaIntProc = std::int32_t (*)();
using TyaParseProc = const char *(*)(const char *AUrl, const char *AHtmlText);

std::unique_ptr<TyaParsePlugInController> GParsePlugInController;

} // namespace

TyaParsePlugInItem::TyaParsePlugInItem(TyaPlugIns *ACollection) : TyaPlugInItem(ACollection) {
  FUrlList.SetSorted(true);
}

void TyaParsePlugInItem::AfterLoad() {
  const auto handleUrls = reinterpret_cast<TyaTextProc>(GetProcAddress("HandleUrls"));
  const char *hosts = handleUrls ? handleUrls() : nullptr;
  // A null answer gives an empty list, so such an item is loaded but matches no URL.
  FUrlList.SetText(hosts ? QString::fromLocal8Bit(hosts) : QString());
  const auto includeTitle = reinterpret_cast<TyaBoolProc>(GetProcAddress("UrlIncludeTitle"));
  FUrlIncludeTitle = includeTitle && includeTitle() != 0;
  const auto codePage = reinterpret_cast<TyaIntProc>(GetProcAddress("GetCodePage"));
  FCodePage = codePage ? codePage() : 0;
}

QByteArray TyaParsePlugInItem::Parse(const QString &AUrl, const QString &AHtmlText) const {
  const auto parse = reinterpret_cast<TyaParseProc>(GetProcAddress("Parse"));
  if (!parse)
    return QByteArray();
  // Named variables keep both buffers alive while the plug-in reads the raw pointers.
  const QByteArray url = AUrl.toLocal8Bit();
  const QByteArray html = AHtmlText.toLocal8Bit();
  const char *result = parse(url.constData(), html.constData());
  return result ? QByteArray(result) : QByteArray();
}

std::optional<TyaTextEncoding> TyaParsePlugInItem::Encoding() const {
  if (FCodePage <= 0)
    return std::nullopt;
  return TyaTextEncoding::FromCodePage(FCodePage);
}

TyaParsePlugInController::TyaParsePlugInController()
    : TyaPlugInController(&TyaParsePlugInController::NewParsePlugInItem) {}

std::unique_ptr<TyaPlugInItem> TyaParsePlugInController::NewParsePlugInItem(TyaPlugIns *ACollection) {
  return std::make_unique<TyaParsePlugInItem>(ACollection);
}

TyaParsePlugInItem *TyaParsePlugInController::GetParseItemByUrl(const QString &AUrl) const {
  const QString key = ExcludeTrailingUrlDelimiter(ExtractUrlHost(AUrl, true));
  for (int i = 0; i < PlugInCount(); ++i) {
    // The cast holds because NewParsePlugInItem is the factory given to the base class.
    auto *item = static_cast<TyaParsePlugInItem *>(PlugIns().Items(i));
    // An item whose library could not be opened has no hosts and never matches.
    if (item->Disabled() || !item->Loaded())
      continue;
    if (item->UrlList().IndexOf(key) >= 0 || item->UrlList().IndexOf(key + QLatin1Char('/')) >= 0)
      return item;
  }
  return nullptr;
}

TyaParsePlugInController *GetParsePlugInController() {
  if (!GParsePlugInController) {
    // Creation is not synchronised, so the first call must not race with another.
    GParsePlugInController = std::make_unique<TyaParsePlugInController>();
    GParsePlugInController->Load();
  }
  return GParsePlugInController.get();
}

// Items and controller pointers obtained earlier are invalid after this.
void FreeParsePlugInController() { GParsePlugInController.reset(); }
